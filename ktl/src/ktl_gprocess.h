#ifndef KTL_GPROCESS_H
#define KTL_GPROCESS_H

// Child processes: gExec starts a program from an argument vector (never
// through a shell), optionally with its standard input, output and error
// redirected through pipes, and watches it with a waiter thread that reports
// its end through overridable hooks; gExecNPipe starts a child that talks to
// the parent over a named pipe; gVarList builds a child's environment; the
// one process-wide CExecProcessList records every running gExec.
//
// How a child is run:
// - It is started with posix_spawn; no descriptor of the parent leaks into it
//   except the standard streams it is given (everything from 3 on is closed).
//   It runs at once; when its waiter cannot be started, the child is ended
//   and reaped and Execute fails, so no child is ever left unwatched.
// - It leads its own process group, so that Kill reaches it and its
//   children. Its exit code is its exit status, or 128 + the signal that
//   ended it.
// - An environment with entries replaces the parent's environment entirely;
//   an empty one passes the parent's on. The child runs in the parent's
//   current folder, without a window of its own.
// - A named pipe is a Unix-domain stream socket in a folder that only this
//   user can enter (mode 0700, see gExecNamedPipe::PathFor), and only a peer
//   running as this user is accepted.
// - A child still running when the program ends runs on; its waiter ends
//   with the program.

#include "ktl/src/list.h"
#include "ktl/src/lock.h"

#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <cstddef>

// Flags of gExec::Execute. Any of the four makes the call redirect; other
// bits (such as 16, which gExecNPipe passes) do nothing.
enum
{
    gEXEC_REDIRECT_INPUT = 1,
    gEXEC_REDIRECT_OUTPUT = 2,
    gEXEC_REDIRECT_ERROR = 4,
    gEXEC_REDIRECT_HANDLE = 8, // all three standard streams from a descriptor the caller gives
};

// A child's environment: the entries NAME=value in UTF-8, each followed by a
// null byte, and one more null byte at the end.
class gVarList
{
public:
    gVarList() = default;
    virtual ~gVarList();

    gVarList(const gVarList&) = delete;
    gVarList& operator=(const gVarList&) = delete;

    // Adds one entry; answers this list, or null when memory runs out (the
    // list is then unchanged).
    virtual gVarList* Append(const wxString& entry);
    virtual const char* GetData() const
    {
        return data;
    }
    // Bytes in use, without the closing null byte.
    virtual int GetLength() const
    {
        return length;
    }

private:
    int length = 0;
    char* data = nullptr;
};

// An anonymous pipe; both ends are closed on exec, the child gets its end as
// one of its standard streams.
class gExecPipe
{
public:
    gExecPipe();
    virtual ~gExecPipe();

    gExecPipe(const gExecPipe&) = delete;
    gExecPipe& operator=(const gExecPipe&) = delete;

    virtual void Close();
    // Which end the child uses: 0 the read end, 1 the write end.
    virtual int ChildIndex() const = 0;
    virtual int ChildHandle() const
    {
        return ends[ChildIndex()];
    }
    virtual void CloseChildEnd();
    virtual void Invalidate();

    bool IsValid() const
    {
        return ends[0] >= 0 || ends[1] >= 0;
    }
    int GetHandle(int index) const
    {
        return ends[index];
    }

protected:
    int ends[2] = {-1, -1};
};

// The parent reads what the child writes.
class gExecPipeRead : public gExecPipe
{
public:
    int ChildIndex() const override
    {
        return 1;
    }
    // Waits for data: bytes read (0 once the child closed its end), or -1.
    virtual int Read(void* buffer, int size);
};

// The parent writes what the child reads.
class gExecPipeWrite : public gExecPipe
{
public:
    int ChildIndex() const override
    {
        return 0;
    }
    // Writes everything: bytes written, or -1 (also when the child has
    // closed its end: that never raises SIGPIPE).
    virtual int Write(const void* buffer, int size);
};

// The listening end of a named pipe.
class gExecNamedPipe
{
public:
    explicit gExecNamedPipe(const wxString& name);
    virtual ~gExecNamedPipe();

    gExecNamedPipe(const gExecNamedPipe&) = delete;
    gExecNamedPipe& operator=(const gExecNamedPipe&) = delete;

    // Bytes read from the connected peer, or -1.
    virtual int Read(void* buffer, int size);
    virtual void Close();
    virtual int GetHandle() const
    {
        return handle;
    }
    // Waits for the peer to connect; true once one is connected.
    virtual bool Connect();

    // The errno value when the pipe could not be created.
    int GetCreateError() const
    {
        return createError;
    }

    // Where the pipe of this name lives: a socket in the user's own folder
    // ($XDG_RUNTIME_DIR/mezzotone-pipes, else /tmp/mezzotone-pipes-<uid>), the
    // folder made (0700) when missing and removed when its last pipe closes.
    // Empty when the name is not a plain file name or the folder is missing,
    // not this user's or open to others.
    static wxString PathFor(const wxString& name);

private:
    int handle = -1;     // listening socket
    int connection = -1; // the accepted peer
    bool connected = false;
    int createError = 0;
    wxString path;
};

class gExec
{
public:
    gExec() = default;
    virtual ~gExec();

    gExec(const gExec&) = delete;
    gExec& operator=(const gExec&) = delete;

    // Starts the program named by arguments[0] (looked up in PATH when it has
    // no slash) with those arguments. flags: see gEXEC_REDIRECT_*;
    // environment: NAME=value entries; handle: the descriptor for
    // gEXEC_REDIRECT_HANDLE. True once the child runs and is watched.
    virtual bool Execute(const wxArrayString& arguments, int flags, const wxArrayString& environment, int handle = -1);
    // The same with a command line split into arguments by the shell's
    // quoting rules ("a b" and 'a b' are one argument) but without a shell:
    // nothing is expanded, redirected or substituted.
    bool Execute(const wxString& commandLine, int flags, const wxArrayString& environment, int handle = -1);

    // Sends the signal to the child and its process group. True when it was
    // sent, or when there is no child or it has already ended (nothing is sent).
    virtual bool Kill(int signal);
    virtual bool WasKilled() const
    {
        return killed;
    }
    virtual void Destroy()
    {
        delete this;
    }
    virtual int GetPid() const
    {
        return pid;
    }
    virtual gExecPipeWrite* GetInputPipe()
    {
        return input;
    }
    virtual gExecPipeRead* GetOutputPipe()
    {
        return output;
    }
    virtual gExecPipeRead* GetErrorPipe()
    {
        return errors;
    }

    // Hooks, called on the waiter thread while it holds the process list's
    // lock (a hook may destroy its own object).
    virtual void OnStarted()
    {
    }
    // The child ended: its exit code, or 0 when it had been killed.
    virtual void OnTerminate(int exitCode)
    {
        (void)exitCode;
    }
    virtual void OnError(const wxString& message)
    {
        (void)message;
    }

private:
    friend class gExecThread;

    void DiscardPipes();

    int pid = 0;
    bool reaped = false; // guarded by the process list's lock
    std::atomic<bool> killed{false};
    gExecPipeWrite* input = nullptr;
    gExecPipeRead* output = nullptr;
    gExecPipeRead* errors = nullptr;
};

class gExecNPipe : public gExec
{
public:
    gExecNPipe() = default;
    ~gExecNPipe() override;

    using gExec::Execute;
    // Creates the named pipe and starts the program without redirection;
    // false, starting nothing, when the pipe cannot be created.
    virtual bool Execute(const wxArrayString& arguments, const wxString& pipeName, const wxArrayString& environment);
    bool Execute(const wxString& commandLine, const wxString& pipeName, const wxArrayString& environment);
    // The named pipe once a peer is connected to it, else null.
    virtual gExecNamedPipe* ConnectPipe();

private:
    bool CreatePipe(const wxString& pipeName);

    wxString name;
    gExecNamedPipe* pipe = nullptr;
};

// Waits for one child and calls its gExec's hooks; detached, it deletes
// itself when it ends. It always reaps its child, even when the gExec was
// destroyed meanwhile.
class gExecThread : public wxThread
{
public:
    gExecThread(gExec* exec, int pid) : wxThread(wxTHREAD_DETACHED), exec(exec), pid(pid)
    {
    }

protected:
    ExitCode Entry() override;

private:
    gExec* exec;
    int pid;
};

// The running gExec objects (not owned), guarded by the list's own lock.
class CExecProcessList : public gList<gExec*>, public gReentrantMutex
{
public:
    int IndexOf(const gExec* exec);
    gExec* Find(const gExec* exec);
};

// The one process-wide list; it lives until the process ends.
CExecProcessList& gExecProcessList();

#endif
