/*
 * Exercises the slot that holds the current pipeline callback, the status function behind it, and
 * the scope object that fills the slot for a while. Progress and messages go to the installed
 * callback; with an empty slot, progress answers true and a message goes to the status function if
 * one is registered. Both registrations are global and outlive a single test, so the fixture
 * resets them and the recorded status texts around each one.
 */
#include "ktl/src/callback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what reaches it and answers progress with a fixed verdict.
class RecordingCallBack : public gPipeLineCallBack
{
public:
    explicit RecordingCallBack(bool goOn = true) : m_goOn(goOn)
    {
    }

    bool Progress(int total, int done) override
    {
        // Recorded before answering, so a verdict of false still leaves its call in the list.
        progress.push_back({total, done});
        return m_goOn;
    }
    void Message(const char* text) override
    {
        messages.push_back(text);
    }

    std::vector<std::pair<int, int>> progress;
    std::vector<std::string> messages;

private:
    bool m_goOn;
};

// Global because the status function is a plain function pointer and has no object to carry the
// texts.
std::vector<std::string> g_statusTexts;
void RecordStatus(const char* text)
{
    g_statusTexts.push_back(text);
}

// Every test starts and ends with an empty slot and no status function.
class PipeLineCallBackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so a callback left behind by other code is
        // reported instead of distorting the results.
        ASSERT_EQ(gGetPipeLineCallBack(), nullptr);
        g_statusTexts.clear();
    }
    void TearDown() override
    {
        // The callbacks are locals of the test bodies and are already destroyed at this point; a
        // pointer left in the slot would dangle into the next test.
        gSetPipeLineCallBack(nullptr);
        gSetPipeLineStatusFunction(nullptr);
    }
};
} // namespace

TEST_F(PipeLineCallBackTest, WithoutCallBackProgressGoesOnAndMessagesAreDropped)
{
    EXPECT_TRUE(gPipeLineProgress(0, 0));
    EXPECT_TRUE(gPipeLineProgress(100, 50));
    EXPECT_TRUE(gPipeLineProgress(-1, 7));
    gPipeLineMessage("Load Image..."); // no callback, no status function: nothing happens
    EXPECT_TRUE(g_statusTexts.empty());
}

TEST_F(PipeLineCallBackTest, BaseCallBackGoesOnAndIgnoresMessages)
{
    gSetPipeLineStatusFunction(RecordStatus);
    gPipeLineCallBack base;
    // Declared after the callback and so destroyed before it: the slot lets go of the pointer
    // while the object still exists.
    gPipeLineCallBackScope scope(&base);
    EXPECT_TRUE(gPipeLineProgress(10, 3));
    gPipeLineMessage("Save Image...");
    // The installed callback swallows the text: it reaches no one else.
    EXPECT_TRUE(g_statusTexts.empty());
}

TEST_F(PipeLineCallBackTest, InstalledCallBackTakesProgressAndMessages)
{
    gSetPipeLineStatusFunction(RecordStatus);
    RecordingCallBack cancel(false);
    EXPECT_EQ(gSetPipeLineCallBack(&cancel), nullptr);

    EXPECT_FALSE(gPipeLineProgress(200, 50));
    gPipeLineMessage("Filter Image...");

    EXPECT_EQ(cancel.progress, (std::vector<std::pair<int, int>>{{200, 50}}));
    EXPECT_EQ(cancel.messages, std::vector<std::string>{"Filter Image..."});
    EXPECT_TRUE(g_statusTexts.empty()); // the pipeline hears nothing meanwhile
}

TEST_F(PipeLineCallBackTest, RemovingTheCallBackSendsStatusToThePipelineAgain)
{
    gSetPipeLineStatusFunction(RecordStatus);
    RecordingCallBack callBack;
    gSetPipeLineCallBack(&callBack);

    // The setter hands back the previous occupant, which lets a caller restore it later.
    EXPECT_EQ(gSetPipeLineCallBack(nullptr), &callBack);
    EXPECT_EQ(gGetPipeLineCallBack(), nullptr);

    gPipeLineMessage("Profile Image...");
    EXPECT_EQ(g_statusTexts, std::vector<std::string>{"Profile Image..."});
    EXPECT_TRUE(callBack.messages.empty());
}

TEST_F(PipeLineCallBackTest, StatusFunctionRegistrationReturnsThePreviousOne)
{
    EXPECT_EQ(gSetPipeLineStatusFunction(RecordStatus), nullptr);
    EXPECT_EQ(gSetPipeLineStatusFunction(nullptr), &RecordStatus);
    gPipeLineMessage("Ready");
    EXPECT_TRUE(g_statusTexts.empty());
}

TEST_F(PipeLineCallBackTest, NestedScopesPutBackWhatTheyFound)
{
    RecordingCallBack outer, inner;
    {
        gPipeLineCallBackScope outerScope(&outer);
        EXPECT_EQ(gGetPipeLineCallBack(), &outer);
        {
            gPipeLineCallBackScope innerScope(&inner);
            EXPECT_EQ(gGetPipeLineCallBack(), &inner);
            gPipeLineMessage("inner");
            {
                // With both recorders still alive further out, null has to hide them for this
                // block and the scope's end has to bring the inner one back.
                gPipeLineCallBackScope silence(nullptr); // a scope may also empty the slot
                EXPECT_EQ(gGetPipeLineCallBack(), nullptr);
                EXPECT_TRUE(gPipeLineProgress(1, 1));
            }
            EXPECT_EQ(gGetPipeLineCallBack(), &inner);
        }
        EXPECT_EQ(gGetPipeLineCallBack(), &outer);
        gPipeLineMessage("outer");
    }
    EXPECT_EQ(gGetPipeLineCallBack(), nullptr);
    EXPECT_EQ(inner.messages, std::vector<std::string>{"inner"});
    EXPECT_EQ(outer.messages, std::vector<std::string>{"outer"});
}
