/*
 * Starts child processes, connects them through pipes or a local socket, and reports their end
 * from a waiter thread. Execute prepares environment, streams and arguments, spawns the child,
 * enters the object in the process list and starts a gExecThread, which calls OnStarted and later
 * OnTerminate or OnError. The lock of that list is what the threads share: it guards pid and
 * reaped, and keeps an object alive while its handler runs. gExecNPipe sets up its listening
 * socket before the child starts, and ConnectPipe then waits for a peer.
 */
#include "ktl/src/ktl_gprocess.h"

#include <wx/cmdline.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern char** environ;

namespace
{
// Exit code of a reaped child: its exit status, or 128 + the ending signal.
int ExitCodeOf(int status)
{
    // An exit with 3 gives 3; an end by SIGKILL (9) gives 137. Any other status gives -1.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Resetting the descriptor to -1 makes a repeated call harmless; otherwise it could close an
// unrelated file that has since received the same number.
void CloseHandle(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The entries of an environment block, as the null-terminated array that
// posix_spawn takes.
std::vector<char*> EntriesOf(const gVarList& block)
{
    // The pointers lead into the block's own memory, so the block must outlive them and must not
    // be appended to meanwhile. "A=1" and "B=2" make a length of 8, with entries at offsets 0 and
    // 4 followed by the null pointer.
    std::vector<char*> entries;
    const char* at = block.GetData();
    const char* end = at + block.GetLength();
    while (at && at < end)
    {
        entries.push_back(const_cast<char*>(at));
        at += std::strlen(at) + 1;
    }
    entries.push_back(nullptr);
    return entries;
}

// For error messages only: the arguments are joined without quoting, so the text cannot be split
// back reliably.
wxString CommandText(const wxArrayString& arguments)
{
    wxString text;
    for (const wxString& argument : arguments)
    {
        if (!text.empty())
            text += ' ';
        text += argument;
    }
    return text;
}

// A folder that only this user can enter: a real folder (not a link), owned
// by this user, closed to group and others. Made when missing.
bool EnsurePrivateFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    // A folder that already existed has to pass this too: mode 0750 & 077 leaves 050 and is
    // refused. The errno is set by hand because the successful lstat leaves no reason for the
    // caller to report.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    {
        errno = EACCES;
        return false;
    }
    return true;
}

// Only picks the name; EnsurePrivateFolder creates and checks the folder. XDG_RUNTIME_DIR is used
// if it is an absolute path to a folder owned by this user. Otherwise the name under /tmp carries
// the user id, which keeps the folders of different users apart.
std::string PrivatePipeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
    {
        struct stat info
        {
        };
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            return std::string(runtime) + "/mezzotone-pipes";
    }
    return "/tmp/mezzotone-pipes-" + std::to_string(::geteuid());
}

bool FillSocketAddress(const wxString& path, sockaddr_un& address)
{
    const std::string bytes(path.utf8_str());
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The limit counts UTF-8 bytes, not characters, and one byte is kept for the closing null:
    // with the 108 bytes of sun_path on Linux, 107 are usable.
    if (bytes.empty() || bytes.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.c_str(), bytes.size() + 1);
    return true;
}

// True when nothing listens on the socket file at address any more.
bool IsStaleSocket(const sockaddr_un& address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    // Only a refused connection proves that the file has no listener. A successful connect or any
    // other error counts as in use, as does a probe socket that could not be made, so in doubt the
    // file is kept.
    const bool refused =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(probe);
    return refused;
}
} // namespace

// ---------------------------------------------------------------------------
// gVarList

gVarList::~gVarList()
{
    std::free(data);
}

gVarList* gVarList::Append(const wxString& entry)
{
    const wxScopedCharBuffer utf8 = entry.utf8_str();
    // Length counts each entry with its null but not the closing one. "A=1" on an empty list takes
    // 0 + 3 + 2 = 5 bytes and makes length 4; adding "B=2" takes 9 and makes it 8.
    const size_t bytes = std::strlen(utf8.data());
    // Room for the old entries, the new one with its null, and the closing null.
    auto* block = static_cast<char*>(std::calloc(static_cast<size_t>(length) + bytes + 2, 1));
    // The old block is still untouched here, so a failed append leaves the list as it was.
    if (!block)
        return nullptr;
    if (data)
        std::memcpy(block, data, static_cast<size_t>(length));
    std::memcpy(block + length, utf8.data(), bytes + 1);
    std::free(data);
    data = block;
    length += static_cast<int>(bytes) + 1;
    return this;
}

// ---------------------------------------------------------------------------
// Pipes

gExecPipe::gExecPipe()
{
    // Close-on-exec keeps both ends out of programs started elsewhere in this process. The copy
    // that Execute makes with dup2 does not carry the flag, so the intended child keeps its
    // stream.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        Invalidate();
}

gExecPipe::~gExecPipe()
{
    gExecPipe::Close();
}

void gExecPipe::Close()
{
    CloseHandle(ends[0]);
    CloseHandle(ends[1]);
    Invalidate();
}

void gExecPipe::CloseChildEnd()
{
    CloseHandle(ends[ChildIndex()]);
}

void gExecPipe::Invalidate()
{
    ends[0] = -1;
    ends[1] = -1;
}

// Blocks until data arrives and may return less than size. 0 means that the last write end has
// been closed, -1 an error or a closed pipe.
int gExecPipeRead::Read(void* buffer, int size)
{
    if (ends[0] < 0 || size < 0)
        return -1;
    ssize_t n;
    do
        n = ::read(ends[0], buffer, static_cast<size_t>(size));
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int gExecPipeWrite::Write(const void* buffer, int size)
{
    if (ends[1] < 0 || size < 0)
        return -1;

    // A child that closed its end must not end this process with SIGPIPE:
    // block the signal for this thread and swallow the one the write raises.
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pending);
    // A SIGPIPE that was pending before the write is not ours to swallow, so it is remembered and
    // left in place.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    const auto* at = static_cast<const char*>(buffer);
    int written = 0;
    bool broken = false;
    while (written < size)
    {
        // A pipe may take only part of the data, so the loop goes on from the first unwritten
        // byte.
        const ssize_t n = ::write(ends[1], at + written, static_cast<size_t>(size - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            broken = errno == EPIPE;
            // The result is all or nothing: -1 is returned even if earlier rounds already
            // delivered some bytes.
            written = -1;
            break;
        }
        written += static_cast<int>(n);
    }

    if (broken && !alreadyPending)
    {
        // The zero timeout takes the pending signal without ever waiting. This must happen before
        // the old mask returns, because unblocking first would deliver the signal.
        const timespec noWait{};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

// ---------------------------------------------------------------------------
// gExecNamedPipe

wxString gExecNamedPipe::PathFor(const wxString& name)
{
    // The name must stay a plain file name inside the private folder.
    if (name.empty() || name == "." || name == ".." || name.Find('/') != wxNOT_FOUND)
    {
        // The constructor reads errno as the reason when it gets an empty path back.
        errno = EINVAL;
        return wxString();
    }
    const std::string folder = PrivatePipeFolder();
    if (!EnsurePrivateFolder(folder))
        return wxString();
    return wxString::FromUTF8(folder.c_str()) + "/" + name;
}

gExecNamedPipe::gExecNamedPipe(const wxString& name)
{
    const wxString where = PathFor(name);
    sockaddr_un address{};
    if (where.empty())
    {
        createError = errno;
        return;
    }
    if (!FillSocketAddress(where, address))
    {
        createError = ENAMETOOLONG;
        return;
    }

    // A socket file left behind by an ended server is replaced; one that a
    // live server still listens on is not.
    struct stat info
    {
    };
    if (::lstat(address.sun_path, &info) == 0)
    {
        if (!S_ISSOCK(info.st_mode) || !IsStaleSocket(address))
        {
            createError = EADDRINUSE;
            return;
        }
        ::unlink(address.sun_path);
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        createError = errno;
        return;
    }
    // The last pipe of another program to close removes the folder, which
    // may happen between PathFor and the bind: the folder is then made anew.
    int bound = -1;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Only a missing folder is worth another attempt, three at most. If the folder cannot be
        // made again, errno holds the reason for that, and createError takes it over below.
        if (bound == 0 || errno != ENOENT || !EnsurePrivateFolder(PrivatePipeFolder()))
            break;
    }
    if (bound != 0 || ::listen(fd, 8) != 0)
    {
        createError = errno;
        ::close(fd);
        return;
    }
    // Set only after bind and listen have both succeeded, so a failed attempt gives Close no
    // socket file to remove.
    handle = fd;
    path = where;
}

gExecNamedPipe::~gExecNamedPipe()
{
    gExecNamedPipe::Close();
}

bool gExecNamedPipe::Connect()
{
    // Waits without a time limit until a process of the same user connects; peers of other users
    // are closed and the wait goes on. Only one connection is served: once connected, further
    // calls return true at once.
    if (handle < 0)
        return false;
    if (connected)
        return true;
    for (;;)
    {
        const int peer = ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The folder keeps other users out; the peer's credentials say so too.
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid())
        {
            connection = peer;
            connected = true;
            return true;
        }
        ::close(peer);
    }
}

int gExecNamedPipe::Read(void* buffer, int size)
{
    // The data comes from the accepted connection, not from the listening handle. 0 means that the
    // peer has closed its side.
    if (handle < 0 || !connected || size < 0)
        return -1;
    ssize_t n;
    do
        n = ::read(connection, buffer, static_cast<size_t>(size));
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

void gExecNamedPipe::Close()
{
    CloseHandle(connection);
    // A valid handle means that this object bound the file at path. With -1 set, a second Close,
    // such as the one in the destructor, does not remove a file that another server has since made
    // there.
    if (handle >= 0)
    {
        ::close(handle);
        handle = -1;
        ::unlink(path.utf8_str());
        // Nothing is left behind: the folder goes with its last pipe (a
        // folder that still holds one is not removed).
        ::rmdir(path.BeforeLast('/').utf8_str());
    }
    connected = false;
}

// ---------------------------------------------------------------------------
// gExec

gExec::~gExec()
{
    CExecProcessList& list = gExecProcessList();
    // The waiter calls handlers under this lock, so destruction waits for a running one to return;
    // afterwards the waiter no longer finds the object. The child is neither ended nor waited for
    // here: the waiter still reaps it.
    gScopedLock lock(&list);
    DiscardPipes();
    const int at = list.IndexOf(this);
    if (at >= 0)
        list.Remove(at, 1);
}

void gExec::DiscardPipes()
{
    delete input;
    delete output;
    delete errors;
    // Cleared because both a failed Execute and the destructor come through here, and a second
    // delete of the same pipes must not happen.
    input = nullptr;
    output = nullptr;
    errors = nullptr;
}

bool gExec::Execute(const wxString& commandLine, int flags, const wxArrayString& environment, int handle)
{
    // The line is split by Unix quoting rules, so cp "a b" c becomes three arguments. No shell
    // takes part: wildcards, variables and redirections reach the program as plain text.
    return Execute(wxCmdLineParser::ConvertStringToArgs(commandLine, wxCMD_LINE_SPLIT_UNIX), flags, environment,
                   handle);
}

bool gExec::Execute(const wxArrayString& arguments, int flags, const wxArrayString& environment, int handle)
{
    const bool redirect = (flags & 15) != 0;
    const bool fromHandle = (flags & gEXEC_REDIRECT_HANDLE) != 0;
    // The common way out while no child exists. Pipes made so far are dropped, so a failed start
    // leaves none behind.
    auto refuse = [&]() {
        wxLogError(_("Error starting %s"), CommandText(arguments));
        DiscardPipes();
        return false;
    };
    if (arguments.empty() || (fromHandle && handle < 0))
        return refuse();

    gVarList block;
    for (const wxString& entry : environment)
        if (!block.Append(entry))
            return refuse();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);

    // Its own process group, a clean signal mask and default signal actions.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id equals its process id. The kill
    // calls with a negative id depend on this and also reach processes the child has started in
    // that group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    bool pipesMade = true;
    // A given handle takes precedence over the pipe flags and serves as all three standard
    // streams.
    if (fromHandle)
    {
        for (int stream = 0; stream < 3; ++stream)
            posix_spawn_file_actions_adddup2(&actions, handle, stream);
    }
    else if (redirect)
    {
        // A failure is only noted here, not returned, so that the spawn actions and attributes are
        // still destroyed below.
        auto attach = [&](gExecPipe* pipe, int stream) {
            if (!pipe || !pipe->IsValid())
                pipesMade = false;
            else
                posix_spawn_file_actions_adddup2(&actions, pipe->ChildHandle(), stream);
        };
        // The pipe classes are named from this side: this process writes what the child reads as
        // its input.
        if (flags & gEXEC_REDIRECT_INPUT)
            attach(input = new (std::nothrow) gExecPipeWrite, STDIN_FILENO);
        if (flags & gEXEC_REDIRECT_OUTPUT)
            attach(output = new (std::nothrow) gExecPipeRead, STDOUT_FILENO);
        if (flags & gEXEC_REDIRECT_ERROR)
            attach(errors = new (std::nothrow) gExecPipeRead, STDERR_FILENO);
    }
    // Nothing but the standard streams reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // All strings are stored before any pointer is taken, because a growing vector may move them
    // and leave earlier pointers dangling.
    std::vector<std::string> argumentBytes;
    for (const wxString& argument : arguments)
        argumentBytes.emplace_back(argument.utf8_str());
    std::vector<char*> argv;
    for (std::string& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp = EntriesOf(block);

    pid_t child = 0;
    // Stays EINVAL when a pipe is missing, so the spawn is skipped and the refusal comes after the
    // clean-up.
    int failure = EINVAL;
    // A program name without a slash is searched on PATH. A non-empty environment replaces the
    // inherited one completely; an empty one lets the child inherit environ.
    if (pipesMade)
        failure = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(),
                               block.GetLength() > 0 ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return refuse();

    // The child has its own copies now. If this process kept the write end of an output pipe open,
    // Read would never see the end of the data.
    for (gExecPipe* pipe :
         {static_cast<gExecPipe*>(input), static_cast<gExecPipe*>(output), static_cast<gExecPipe*>(errors)})
        if (pipe)
            pipe->CloseChildEnd();

    CExecProcessList& list = gExecProcessList();
    {
        gScopedLock lock(&list);
        // The id must be stored before the waiter starts, since the waiter compares it with its
        // own to recognise the object.
        pid = child;
        reaped = false;
        gExec* self = this;
        // An object that is executed again is still listed and must not be entered twice, because
        // removal takes out only one entry.
        if (list.IndexOf(this) < 0)
            list.Append(&self, 1);
    }

    auto* waiter = new (std::nothrow) gExecThread(this, child);
    if (waiter && waiter->Create() == wxTHREAD_NO_ERROR && waiter->Run() == wxTHREAD_NO_ERROR)
        return true;
    delete waiter;

    // Nobody would ever reap an unwatched child: end it now and fail cleanly.
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    gScopedLock lock(&list);
    // From here on Kill sends no signal, as the id may already belong to another process.
    reaped = true;
    const int at = list.IndexOf(this);
    if (at >= 0)
        list.Remove(at, 1);
    wxLogError(_("Error starting %s"), CommandText(arguments));
    return false;
}

bool gExec::Kill(int signal)
{
    // Set before the signal goes out, so the waiter, which reports only once it has the lock,
    // already finds it.
    killed = true;
    // Under the list's lock the waiter cannot reap the child meanwhile, so
    // the process id cannot have passed to another process.
    gScopedLock lock(&gExecProcessList());
    // Nothing left to end counts as success.
    if (pid == 0 || reaped)
        return true;
    // The negative id addresses the whole process group. True means that the signal was sent, not
    // that the child has ended.
    return ::kill(-pid, signal) == 0;
}

// ---------------------------------------------------------------------------
// gExecNPipe

gExecNPipe::~gExecNPipe()
{
    delete pipe;
}

bool gExecNPipe::CreatePipe(const wxString& pipeName)
{
    name = pipeName;
    // The old pipe must go first: while it listens on its socket file, a new one of the same name
    // would fail with EADDRINUSE.
    delete pipe;
    pipe = new (std::nothrow) gExecNamedPipe(name);
    if (pipe && pipe->GetHandle() >= 0)
        return true;
    const int reason = pipe ? pipe->GetCreateError() : ENOMEM;
    wxLogError(_("Error creating named pipe %s (%s)"), name, wxString::FromUTF8(std::strerror(reason)));
    return false;
}

bool gExecNPipe::Execute(const wxArrayString& arguments, const wxString& pipeName, const wxArrayString& environment)
{
    // The socket has to listen before the child starts, so that the child can connect right away;
    // without it no child is started. The flag 16 lies outside the mask 15, so no pipes are made
    // for the standard streams.
    return CreatePipe(pipeName) && gExec::Execute(arguments, 16, environment);
}

bool gExecNPipe::Execute(const wxString& commandLine, const wxString& pipeName, const wxArrayString& environment)
{
    return CreatePipe(pipeName) && gExec::Execute(commandLine, 16, environment);
}

gExecNamedPipe* gExecNPipe::ConnectPipe()
{
    // Blocks until a peer connects. The pipe still belongs to this object and is deleted by the
    // next CreatePipe or the destructor, so the caller must not delete it.
    return pipe && pipe->Connect() ? pipe : nullptr;
}

// ---------------------------------------------------------------------------
// gExecThread

wxThread::ExitCode gExecThread::Entry()
{
    CExecProcessList& list = gExecProcessList();
    // The object may have been destroyed (and its address reused) meanwhile.
    auto watched = [&]() { return exec && list.Find(exec) && exec->pid == pid; };

    if (pid <= 0)
    {
        gScopedLock lock(&list);
        if (watched())
            exec->OnError(_("Monitor thread started with no process to monitor"));
        return 0;
    }

    {
        // Held while the handler runs, so the object cannot be destroyed under it. A slow handler
        // therefore holds up Kill and the other waiters.
        gScopedLock lock(&list);
        if (watched())
            exec->OnStarted();
    }

    // Wait without reaping: until the child is reaped under the lock, its
    // process id stays its own, which gExec::Kill relies on.
    siginfo_t info{};
    // The lock is free during this wait; otherwise Kill could not get in until the child had ended
    // by itself.
    int waited;
    do
        waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    while (waited < 0 && errno == EINTR);

    gScopedLock lock(&list);
    // Looked up again, because the object may have been destroyed or started anew during the wait.
    const bool listed = watched();
    if (waited != 0)
    {
        if (listed)
            exec->OnError(_("Error waiting for process to finish"));
        return 0;
    }
    // Flag and reaping fall under the same lock, so Kill sees either a child it can still signal
    // or the flag.
    if (listed)
        exec->reaped = true;
    int status = 0;
    pid_t ended;
    // The child has already ended, so this returns at once and the lock is not held for long. It
    // runs even if the object is gone, since otherwise a zombie would remain.
    do
        ended = ::waitpid(pid, &status, 0);
    while (ended < 0 && errno == EINTR);
    if (!listed)
        return 0;
    // A child ended through Kill is reported with 0 whatever its status says; the same SIGKILL
    // from elsewhere gives 137.
    if (exec->WasKilled())
        exec->OnTerminate(0);
    else if (ended == pid)
        exec->OnTerminate(ExitCodeOf(status));
    else
        exec->OnError(_("Error getting process result code"));
    return 0;
}

// ---------------------------------------------------------------------------
// CExecProcessList

int CExecProcessList::IndexOf(const gExec* exec)
{
    // Compares addresses without following exec, so a pointer to a destroyed object may be looked
    // up. The caller must hold the list's lock for the index to stay valid.
    for (int i = 0; i < GetCount(); ++i)
        if (*Item(i) == exec)
            return i;
    return -1;
}

gExec* CExecProcessList::Find(const gExec* exec)
{
    const int at = IndexOf(exec);
    return at >= 0 ? *Item(at) : nullptr;
}

// The first call creates the list, and the language guarantees that this happens once even if two
// threads arrive together.
CExecProcessList& gExecProcessList()
{
    // Never destroyed: waiter threads may still look at it while the process ends.
    static CExecProcessList* list = new CExecProcessList;
    return *list;
}
