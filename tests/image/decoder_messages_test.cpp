// The decoding process's messages as the loader reads them: within their
// bounds, whatever that process sent.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/decoder/tiff_errors.h"
#include "image/decoder_messages.h"

namespace
{

TEST(DecoderMessages, AreReadNoFurtherThanTheirBound)
{
    // The bound's bytes, and past them a page that cannot be read: a reader
    // that looked further would end the test.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t readable = (kMaxMessageBytes + page - 1) / page * page;
    void* mapping = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    char* text = static_cast<char*>(mapping) + readable - kMaxMessageBytes;
    std::memset(text, 'x', kMaxMessageBytes);
    ASSERT_EQ(mprotect(static_cast<char*>(mapping) + readable, page, PROT_NONE), 0);

    // One endless line, and endless short lines.
    std::vector<std::string> lines = gBoundedMessageLines(text, kMaxMessageBytes + page);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(kMaxMessageLineBytes, 'x') + " (cut)");
    EXPECT_EQ(lines[1], "The image decoder's further messages were left out (" + std::to_string(page) + " bytes).");
    for (size_t i = 1; i < kMaxMessageBytes; i += 2)
        text[i] = '\n';
    lines = gBoundedMessageLines(text, kMaxMessageBytes + page);
    ASSERT_EQ(lines.size(), kMaxMessageLines + 1);
    EXPECT_EQ(lines[0], "x");
    EXPECT_EQ(lines.back(), "The image decoder's further messages were left out (" +
                                std::to_string(kMaxMessageBytes + page - 2 * kMaxMessageLines) + " bytes).");
    munmap(mapping, readable + page);
}

TEST(DecoderMessages, LongLinesAreCutBetweenCharacters)
{
    // "é" is two bytes: a cut at an odd length would split one.
    std::string line;
    while (line.size() < kMaxMessageLineBytes + 10)
        line += "\xC3\xA9";
    line = "x" + line + "\nnext\n\n";
    const std::vector<std::string> lines = gBoundedMessageLines(line.data(), line.size());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), kMaxMessageLineBytes - 1 + std::strlen(" (cut)"));
    EXPECT_EQ(lines[1], "next");
}

TEST(DecoderMessages, ControlCharactersAreShownEscapedAndBadBytesReplaced)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case
    {
        const char* name;
        std::string sent;
        std::string shown;
    } cases[] = {
        {"a terminal title", "\x1b]0;owned\x07rest", "\\x1b]0;owned\\x07rest"},
        {"a cleared screen in colour", "\x1b[2J\x1b[31mred\x1b[0m", "\\x1b[2J\\x1b[31mred\\x1b[0m"},
        {"a link", "\x1b]8;;http://x/\x1b\\here\x1b]8;;\x1b\\", "\\x1b]8;;http://x/\\x1b\\here\\x1b]8;;\\x1b\\"},
        {"carriage return, backspace, tab, delete", "ok\rfake\b\t\x7f", "ok\\x0dfake\\x08\\x09\\x7f"},
        {"the single-character CSI",
         "\xC2\x9B"
         "2J",
         "\\u009b2J"},
        {"a direction override", "abc\xE2\x80\xAEgpj.exe", "abc\\u202egpj.exe"},
        {"text of other scripts is kept", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7",
         "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
        {"a byte that is no UTF-8",
         "a\xFF"
         "b",
         "a" + replacement + "b"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         "a" + replacement + "b"},
        {"an overlong form of a slash",
         "a\xC0\xAF"
         "b",
         "a" + replacement + replacement + "b"},
        {"a surrogate",
         "a\xED\xA0\x80"
         "b",
         "a" + replacement + replacement + replacement + "b"},
        {"a character cut short", "ab\xE2\x80", "ab" + replacement + replacement},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = gBoundedMessageLines(c.sent.data(), c.sent.size());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.shown);
    }

    // A line cut inside a character by the bound of all lines is kept, the
    // cut character replaced.
    std::string text(kMaxMessageBytes - 1, '\n');
    text += "\xE2\x82\xAC";
    const std::vector<std::string> lines = gBoundedMessageLines(text.data(), text.size());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], replacement);
    EXPECT_EQ(lines[1], "The image decoder's further messages were left out (2 bytes).");

    // The bound holds for the line as shown: escapes are cut whole.
    const std::string escapes(kMaxMessageLineBytes, '\x1b');
    const std::vector<std::string> cut = gBoundedMessageLines(escapes.data(), escapes.size());
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].size(), kMaxMessageLineBytes + std::strlen(" (cut)"));
    EXPECT_EQ(cut[0].substr(cut[0].size() - 10), "\\x1b (cut)");
}

TEST(DecoderMessages, TheDecoderKeepsNoMoreThanTheLoaderReads)
{
    // In a process of its own: the handlers are the TIFF library's for the
    // whole process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        gCollectTiffErrors();
        const std::string long_(5000, 'e');
        for (int i = 0; i < 100000; ++i)
            TIFFErrorExt(nullptr, "Module", "%s %d", long_.c_str(), i);
        const std::string& kept = gTiffErrors();
        const std::vector<std::string> lines = gBoundedMessageLines(kept.data(), kept.size());
        const bool bounded = kept.size() <= kMaxMessageBytes && lines.size() <= kMaxMessageLines &&
                             lines.back().find("more errors of the TIFF library were left out") != std::string::npos;
        _exit(bounded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
