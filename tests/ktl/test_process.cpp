// Child processes: pipes, exit codes, killing a process group, environment,
// descriptors and the named pipe. The named pipe's peer is this test program
// itself, started with MZ_TEST_PIPE_CLIENT naming the pipe's path.

#include "ktl/src/ktl_gprocess.h"
#include "tests/support/hang_limit.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>

namespace
{
const char pipeGreeting[] = "hello over the named pipe";

// Runs before main in a child started by the named-pipe test: connects to the
// pipe, sends the greeting and ends the process.
int RunPipeClientIfAsked()
{
    // In an ordinary run the variable is not set and the tests go ahead.
    const char* path = std::getenv("MZ_TEST_PIPE_CLIENT");
    if (!path)
        return 0;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and one byte is held back, so the path stays terminated even
    // when it is cut.
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    int status = 1;
    // The final zero byte of the greeting is not sent, so the parent can compare what it reads as
    // plain text. A short write counts as failure.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, pipeGreeting, sizeof pipeGreeting - 1) == static_cast<ssize_t>(sizeof pipeGreeting - 1))
        status = 0;
    ::close(fd);
    // Ends the process at once, without running main or any exit handlers, so the child never
    // starts the tests itself.
    _exit(status);
}
// Exists for its initialiser: setting this constant makes the check run during static
// initialisation.
const int pipeClient = RunPipeClientIfAsked();

// Polls the condition until it holds; false when it has not within the hang
// limit.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool ThreadRuns(long threadId)
{
    // Linux lists each living thread under /proc/self/task. An id of 0, meaning no waiter has
    // started, counts as not running.
    return threadId > 0 && ::access(("/proc/self/task/" + std::to_string(threadId)).c_str(), F_OK) == 0;
}

// Remembers what the waiter reported.
template <class Base> class Recording : public Base
{
public:
    void OnStarted() override
    {
        waiter = static_cast<long>(::syscall(SYS_gettid)); // hooks run on the waiter thread
        started = true;
    }
    void OnTerminate(int exitCode) override
    {
        // The code is stored before the flag, so a test that has seen ended also sees the final
        // exit code.
        code = exitCode;
        ended = true;
    }
    void OnError(const wxString&) override
    {
        failed = true;
    }

    // Until the end was reported and the waiter thread is gone as well: a
    // detached thread still on its way out when the test program ends races
    // the toolkit's clean-up, and the program can crash after its tests passed.
    bool WaitForEnd()
    {
        // The end has to be awaited first: while waiter is still 0, ThreadRuns answers false and
        // the second condition alone would hold at once.
        return WaitUntil([this] { return ended.load(); }) && WaitUntil([this] { return !ThreadRuns(waiter); });
    }

    // These fields are atomic because the waiter thread writes them while the test thread polls.
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
    std::atomic<int> code{-1};
    std::atomic<long> waiter{0}; // the waiter thread's id, once it started
};
using RecordingExec = Recording<gExec>;

// Collects until Read returns 0 or less, so it blocks as long as any process holds the writing end
// open. A null pipe gives an empty string.
std::string ReadAll(gExecPipeRead* pipe)
{
    std::string text;
    char chunk[256];
    int n;
    while (pipe && (n = pipe->Read(chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

wxArrayString Args(std::initializer_list<const char*> words)
{
    wxArrayString list;
    for (const char* word : words)
        list.Add(wxString::FromUTF8(word));
    return list;
}

// True once the process is gone or only a zombie waiting for its parent.
bool HasEnded(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The line has the form "pid (name) state ...". The name may itself contain spaces and
    // brackets, so the last ')' is taken, and the state letter stands two characters further on.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

const wxArrayString noEnvironment;
} // namespace

TEST(VarList, BuildsAnEnvironmentBlock)
{
    gVarList block;
    EXPECT_EQ(0, block.GetLength());
    EXPECT_EQ(nullptr, block.GetData());
    ASSERT_EQ(&block, block.Append("A=1"));
    ASSERT_EQ(&block, block.Append("BB=2"));
    // "A=1" and "BB=2" with their zero bytes make 4 + 5 = 9. The closing zero of the block is not
    // part of the length, hence the 10 bytes compared below.
    ASSERT_EQ(9, block.GetLength());
    EXPECT_EQ(0, std::memcmp("A=1\0BB=2\0\0", block.GetData(), 10));
}

TEST(Exec, EchoesALineThroughCat)
{
    RecordingExec cat;
    ASSERT_TRUE(cat.Execute(Args({"cat"}), gEXEC_REDIRECT_INPUT | gEXEC_REDIRECT_OUTPUT, noEnvironment));
    ASSERT_NE(nullptr, cat.GetInputPipe());
    ASSERT_NE(nullptr, cat.GetOutputPipe());
    EXPECT_EQ(nullptr, cat.GetErrorPipe());
    EXPECT_GT(cat.GetPid(), 0);
    EXPECT_EQ(&cat, gExecProcessList().Find(&cat));
    // The child's ends live only in the child.
    EXPECT_EQ(-1, cat.GetInputPipe()->ChildHandle());
    EXPECT_EQ(-1, cat.GetOutputPipe()->ChildHandle());

    const std::string line = "a line through cat\n";
    ASSERT_EQ(static_cast<int>(line.size()), cat.GetInputPipe()->Write(line.data(), static_cast<int>(line.size())));
    // cat ends only at the end of its input. Without this close it would wait for more, and
    // ReadAll would never return.
    cat.GetInputPipe()->Close();
    EXPECT_EQ(line, ReadAll(cat.GetOutputPipe()));
    ASSERT_TRUE(cat.WaitForEnd());
    EXPECT_TRUE(cat.started);
    EXPECT_EQ(0, cat.code);
    EXPECT_FALSE(cat.failed);
}

TEST(Exec, WritingToAChildThatLeftFailsWithoutSignal)
{
    RecordingExec quitter;
    ASSERT_TRUE(quitter.Execute(Args({"true"}), gEXEC_REDIRECT_INPUT, noEnvironment));
    // Only after the child has gone is the pipe certain to have no reader.
    ASSERT_TRUE(quitter.WaitForEnd());
    const char text[] = "nobody reads this";
    // Writing to a pipe without a reader normally raises SIGPIPE, which would end the test
    // program; the call has to report -1 instead.
    EXPECT_EQ(-1, quitter.GetInputPipe()->Write(text, sizeof text));
}

struct ExitCase
{
    const char* name;
    const char* script;
    int expected;
};

// Listed test names show the parameter: the case's own text, not the record's
// bytes with a pointer that changes from build to build.
void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.name << ": sh -c '" << c.script << "' gives " << c.expected;
}

class ExitCodeTest : public testing::TestWithParam<ExitCase>
{
};

TEST_P(ExitCodeTest, ReportsTheExitCode)
{
    RecordingExec child;
    ASSERT_TRUE(child.Execute(Args({"sh", "-c", GetParam().script}), 0, noEnvironment));
    EXPECT_EQ(nullptr, child.GetOutputPipe());
    ASSERT_TRUE(child.WaitForEnd());
    EXPECT_EQ(GetParam().expected, child.code);
    // WasKilled concerns calls of Kill on the object; a child that dies from a signal it sent
    // itself does not count.
    EXPECT_FALSE(child.WasKilled());
}

// In the last case $$ is the shell's own pid, so it ends itself with SIGTERM, signal 15, and 128 +
// 15 = 143 is reported. The case names become part of the test names and must therefore be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Codes, ExitCodeTest,
                         testing::Values(ExitCase{"Zero", "exit 0", 0}, ExitCase{"Three", "exit 3", 3},
                                         ExitCase{"Large", "exit 255", 255},
                                         ExitCase{"EndedBySignal", "kill -TERM $$", 128 + SIGTERM}),
                         [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

TEST(Exec, SeparatesOutputAndError)
{
    RecordingExec child;
    ASSERT_TRUE(child.Execute(Args({"sh", "-c", "echo out; echo err >&2"}),
                              gEXEC_REDIRECT_OUTPUT | gEXEC_REDIRECT_ERROR, noEnvironment));
    EXPECT_EQ(nullptr, child.GetInputPipe());
    // Reading one pipe to its end before the other works because the output is tiny; a child that
    // filled the error pipe meanwhile would block.
    EXPECT_EQ("out\n", ReadAll(child.GetOutputPipe()));
    EXPECT_EQ("err\n", ReadAll(child.GetErrorPipe()));
    ASSERT_TRUE(child.WaitForEnd());
}

TEST(Exec, CommandLineIsSplitWithoutAShell)
{
    RecordingExec child;
    // Quotes group words, but $HOME and ';' arrive as plain text because no shell sees them.
    // printf repeats its format for each argument, so the bars show where one ends.
    ASSERT_TRUE(child.Execute(wxString("printf '%s|' one 'two words' \"three\" $HOME ';' rm"), gEXEC_REDIRECT_OUTPUT,
                              noEnvironment));
    EXPECT_EQ("one|two words|three|$HOME|;|rm|", ReadAll(child.GetOutputPipe()));
    ASSERT_TRUE(child.WaitForEnd());
}

TEST(Exec, EnvironmentReplacesTheParents)
{
    RecordingExec child;
    ASSERT_TRUE(child.Execute(Args({"env"}), gEXEC_REDIRECT_OUTPUT, Args({"MZ_A=1", "MZ_B=two words"})));
    // env prints its whole environment, so an exact match proves that nothing of the parent's was
    // added.
    EXPECT_EQ("MZ_A=1\nMZ_B=two words\n", ReadAll(child.GetOutputPipe()));
    ASSERT_TRUE(child.WaitForEnd());
}

TEST(Exec, NoDescriptorLeaksIntoTheChild)
{
    // A descriptor opened the careless way, without close-on-exec.
    const int careless = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(careless, 0);
    // dup2 gives the copy no close-on-exec flag. The high number cannot be confused with
    // descriptors the child opens itself.
    ASSERT_EQ(200, ::dup2(careless, 200));
    ::close(careless);

    RecordingExec child;
    ASSERT_TRUE(child.Execute(Args({"sh", "-c", "ls /proc/$$/fd"}), gEXEC_REDIRECT_OUTPUT, noEnvironment));
    const std::string listing = ReadAll(child.GetOutputPipe());
    ::close(200);
    ASSERT_TRUE(child.WaitForEnd());
    // Only the first three entries are fixed. The shell may replace itself with ls, which then
    // holds one more descriptor for the folder it is reading.
    EXPECT_EQ("0\n1\n2\n", listing.substr(0, 6));
    EXPECT_EQ(std::string::npos, listing.find("200"));
}

TEST(Exec, KillEndsTheChildAndItsChildren)
{
    RecordingExec shell;
    // The shell starts a sleep in the background, prints its pid and waits, which gives a child
    // with a child of its own.
    ASSERT_TRUE(shell.Execute(Args({"sh", "-c", "sleep 30 & echo $!; wait"}), gEXEC_REDIRECT_OUTPUT, noEnvironment));
    std::string grandchild;
    char c;
    // Reads byte by byte up to the line end. The sleep also holds the output open, so ReadAll
    // would block until it finished.
    while (shell.GetOutputPipe()->Read(&c, 1) == 1 && c != '\n')
        grandchild += c;
    ASSERT_FALSE(grandchild.empty());
    EXPECT_FALSE(HasEnded(grandchild));

    EXPECT_TRUE(shell.Kill(SIGTERM));
    EXPECT_TRUE(shell.WasKilled());
    ASSERT_TRUE(shell.WaitForEnd());
    EXPECT_EQ(0, shell.code); // a killed child reports 0
    // The waiter reports only the shell, so the sleep's end has to be polled for separately.
    EXPECT_TRUE(WaitUntil([&] { return HasEnded(grandchild); }));

    // Once it has ended, nothing is signalled any more.
    EXPECT_TRUE(shell.Kill(SIGKILL));
    RecordingExec never;
    // A process that was never started has nothing to signal, and that counts as success.
    EXPECT_TRUE(never.Kill(SIGTERM));
}

TEST(Exec, AProgramThatCannotStartFailsCleanly)
{
    wxLogNull quiet;
    // Taken beforehand because the list is shared by the program; a failed start must leave its
    // length unchanged.
    const int listed = gExecProcessList().GetCount();
    RecordingExec missing;
    EXPECT_FALSE(
        missing.Execute(Args({"/nonexistent/mezzotone-no-such-program"}), gEXEC_REDIRECT_OUTPUT, noEnvironment));
    EXPECT_EQ(0, missing.GetPid());
    EXPECT_EQ(nullptr, missing.GetOutputPipe());
    EXPECT_EQ(listed, gExecProcessList().GetCount());
    EXPECT_FALSE(missing.Execute(wxArrayString(), 0, noEnvironment));
    EXPECT_FALSE(missing.Execute(Args({"true"}), gEXEC_REDIRECT_HANDLE, noEnvironment, -1));
}

TEST(Exec, TakesAllStreamsFromAGivenDescriptor)
{
    int ends[2];
    // Close-on-exec keeps stray copies of both ends out of the child. Once the parent has closed
    // its writing end too, the read loop below sees the end of the data.
    ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    RecordingExec child;
    // Both output streams go to the same descriptor, so the two lines arrive in the order they
    // were written.
    ASSERT_TRUE(
        child.Execute(Args({"sh", "-c", "echo one; echo two >&2"}), gEXEC_REDIRECT_HANDLE, noEnvironment, ends[1]));
    ::close(ends[1]);
    std::string text;
    char chunk[64];
    ssize_t n;
    while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    ::close(ends[0]);
    EXPECT_EQ("one\ntwo\n", text);
    ASSERT_TRUE(child.WaitForEnd()); // watched like any other child
    EXPECT_EQ(0, child.code);
}

TEST(Exec, DestroyedObjectLeavesTheList)
{
    auto* child = new RecordingExec;
    ASSERT_TRUE(child->Execute(Args({"sh", "-c", "exit 0"}), 0, noEnvironment));
    ASSERT_TRUE(child->WaitForEnd());
    // The end of the process alone does not take the object off the list; Destroy does. After that
    // the pointer serves only as a value to look up.
    EXPECT_GE(gExecProcessList().IndexOf(child), 0);
    child->Destroy();
    EXPECT_EQ(-1, gExecProcessList().IndexOf(child));
    EXPECT_EQ(nullptr, gExecProcessList().Find(child));
}

TEST(NamedPipe, ChildTalksOverAPrivatePipe)
{
    // readlink adds no terminator, so the buffer is zeroed and its last byte held back.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The pid in the name keeps test programs running at the same time apart.
    const wxString name = wxString::Format("mz-test-%d", static_cast<int>(::getpid()));
    const wxString path = gExecNamedPipe::PathFor(name);
    ASSERT_FALSE(path.empty());

    Recording<gExecNPipe> child;
    // Starts this same program with the variable that RunPipeClientIfAsked looks for, so the copy
    // connects, sends the greeting and exits.
    ASSERT_TRUE(child.Execute(Args({self}), name, Args({("MZ_TEST_PIPE_CLIENT=" + path).utf8_str()})));

    // Only this user may enter the pipe's folder.
    struct stat folder
    {
    };
    ASSERT_EQ(0, ::stat(path.BeforeLast('/').utf8_str(), &folder));
    // The mask drops the file type bits and leaves the permissions, which must grant the owner
    // everything and others nothing.
    EXPECT_EQ(0700u, folder.st_mode & 0777u);
    struct stat socketFile
    {
    };
    ASSERT_EQ(0, ::stat(path.utf8_str(), &socketFile));
    EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));

    gExecNamedPipe* pipe = child.ConnectPipe();
    ASSERT_NE(nullptr, pipe);
    EXPECT_EQ(pipe, child.ConnectPipe()); // already connected
    std::string text;
    char chunk[64];
    int n;
    while ((n = pipe->Read(chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    EXPECT_EQ(pipeGreeting, text);
    ASSERT_TRUE(child.WaitForEnd());
    // The client exits with 0 only if it connected and wrote the whole greeting.
    EXPECT_EQ(0, child.code);
    pipe->Close();
    EXPECT_EQ(-1, pipe->Read(chunk, sizeof chunk));
    EXPECT_NE(0, ::access(path.utf8_str(), F_OK)); // the socket file is gone
    // Nor is the folder left behind empty (another program's pipe may still
    // keep it).
    std::error_code error;
    // For a folder that no longer exists is_empty sets the error, which makes the whole condition
    // false; it holds only for a folder that is there and empty. The call has to stand left of the
    // error check, which reads what it sets.
    EXPECT_FALSE(std::filesystem::is_empty(std::string(path.BeforeLast('/').utf8_str()), error) && !error);
}

TEST(NamedPipe, PipeThatCannotBeCreatedStartsNothing)
{
    wxLogNull quiet;
    // An empty name, the parent folder, and names containing a slash could not be a plain entry in
    // the pipe folder. PathFor answers with an empty path, and Execute fails without starting the
    // program.
    for (const char* bad : {"", "..", "a/b", "../escape"})
    {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(gExecNamedPipe::PathFor(bad).empty());
        gExecNPipe child;
        EXPECT_FALSE(child.Execute(Args({"true"}), bad, noEnvironment));
        EXPECT_EQ(0, child.GetPid());
        EXPECT_EQ(nullptr, child.ConnectPipe());
    }
}
