#ifndef KTL_FILE_H
#define KTL_FILE_H

// An owner of an open C stream, and the path helpers.
//
// Paths are UTF-8 on disk whatever the user's locale says: convert a wxString
// with utf8_string() before handing it to the C library, and names read from
// the disk with wxString::FromUTF8. "/" is the only separator; a backslash is
// an ordinary character of a name.

#include <wx/string.h>

#include <cstdio>
#include <string>
#include <tuple>

// Closes its stream when destroyed, unless the stream is borrowed (it belongs
// to somebody else). A stream is never closed twice: closing forgets it, and
// taking over another gFile's stream makes that one a borrower. Not copyable.
class gFile
{
public:
    explicit gFile(FILE* stream = nullptr) : stream(stream)
    {
    }
    virtual ~gFile()
    {
        gFile::Close();
    }

    gFile(const gFile&) = delete;
    gFile& operator=(const gFile&) = delete;

    // Closes the stream unless it is borrowed; forgets it in every case.
    virtual void Close();
    virtual bool IsOpen() const
    {
        return stream != nullptr;
    }
    virtual FILE* GetHandle() const
    {
        return stream;
    }
    // Replaces the stream without closing the previous one; borrowed stays.
    virtual void SetHandle(FILE* newStream)
    {
        stream = newStream;
    }
    // Uses other's stream without closing the previous one. As a borrower
    // (borrowed true) this never closes it. As the owner this closes it, and
    // other becomes a borrower, unless other only borrows the stream itself:
    // then this borrows it too.
    virtual void Attach(gFile& other, bool borrowed);

    bool IsBorrowed() const
    {
        return borrowed;
    }

private:
    FILE* stream;
    bool borrowed = false;
};

// A gFile whose file is deleted after the stream is closed.
class gTempFile : public gFile
{
public:
    gTempFile(FILE* stream, const wxString& fileName) : gFile(stream), fileName(fileName)
    {
    }
    ~gTempFile() override;

private:
    wxString fileName;
};

// Removes one trailing "/"; "/" alone stays.
void gStripSeparator(wxString& path);

// Appends "/" unless the path is empty or already ends in one.
void gAppendSeparator(wxString& path);

// Turns every "/" into "\". A text helper: never apply it to a path that is
// opened on this system.
void gToBackslashes(wxString& path);

// Splits a path into folder (with its trailing "/"), name and extension (from
// the last "." of the last component, dot included). The first character never
// starts an extension (".profile" is a name), but one behind a "/" does
// ("dir/.hidden" has an empty name). Each out string may be null.
void gSplitPath(const wxString& path, wxString* folder, wxString* name, wxString* extension);

// True when the path names an existing entry (a file, a folder or a link).
// When the path itself does not exist and its last component holds wildcards
// ("*", "?", "["), the first entry of its folder that matches them
// case-insensitively counts. *fullName (optional) receives the folder part, a
// separator and the entry's name as stored.
bool gFileExists(const wxString& path, wxString* fullName = nullptr);

// Reads `size` bytes at `offset` of the file open on `descriptor` without
// moving its position (safe on several threads at once); false when the file
// ends before them or the read fails. An interrupted read is taken up again.
bool gReadAt(int descriptor, void* buffer, size_t size, long long offset);

// Writes a file whole or not at all. The content goes to a hidden temporary
// file beside the target (the same folder, so that the rename cannot cross
// file systems), which replaces the target only once every byte is on the
// disk, and the folder is synced after the rename: a full disk, a file-size
// limit or a crash part-way leaves the previous file byte for byte, and a
// power cut after a commit cannot bring the previous file back.
//
// The temporary is made private to its owner and takes the permissions of
// the file it replaces (and its group) before any content is written; no
// file that already has a temporary's name is ever opened or replaced.
// While it is written, the temporary holds a lock (flock) that the clean-up
// of left-over temporaries respects, also from another process namespace,
// is known to this process's clean-ups (which leave it alone even where the
// lock belongs to the whole process, as on NFS), and carries the mark of this
// program's temporaries: an extended attribute on ".<name>.<pid>.<n>.tmp",
// or, where the file system keeps no such attributes, the name
// ".<name>.<pid>.<n>.mezzotone-save.tmp". A name too long for that (over 212
// bytes) is cut to at most 199 bytes, between characters, and followed by "~"
// and 16 hex digits of a hash of the whole name. Paths are UTF-8. On every
// failure errno tells why; a save that succeeds leaves errno as it found it.
class gReplacingFile
{
public:
    gReplacingFile() = default;
    // Removes a temporary that was not committed.
    ~gReplacingFile();

    gReplacingFile(const gReplacingFile&) = delete;
    gReplacingFile& operator=(const gReplacingFile&) = delete;

    // Creates the temporary for `path` (through gSaveTargetOf: a symbolic link
    // keeps pointing at the file it names, which is replaced or, when it does
    // not exist yet, made; a link that cannot be followed is refused with
    // ELOOP). An existing target lends it its permissions and its group; where
    // the user cannot give it that group, the group it has instead gets no
    // more than everybody else. A new file gets 0666 less the umask.
    // Temporaries that saves of the same target left behind when they were
    // killed go first (gRemoveStaleSaveTemporaries). False when no temporary
    // can be made.
    bool Open(const std::string& path);

    // The stream to write to, opened for reading and writing; null unless open.
    FILE* GetStream() const
    {
        return stream;
    }

    enum class CommitResult
    {
        Failed,           // the target is as it was; errno tells why
        Replaced,         // the new file is in place and on the disk
        ReplacedNotSynced // the new file is in place, but the folder could not be
                          // synced: it may not survive a power cut (errno tells why)
    };

    // Flushes the stream, checks it for write errors (a short write marks the
    // stream even when the writer did not notice), syncs the data to the disk,
    // renames the temporary over the target and syncs the folder. A failure
    // before the rename removes the temporary.
    CommitResult Commit();

    // Closes and removes the temporary; the target stays as it was.
    void Discard();

private:
    // Takes the temporary out of this process's live temporaries.
    void ForgetLive();

    FILE* stream = nullptr;
    std::string target;
    std::string temporary;
    unsigned mode = 0; // the finished file's permissions
    // The process, device and inode of the temporary while this process's
    // clean-ups are to leave it alone.
    std::tuple<long, unsigned long long, unsigned long long> live;
    bool isLive = false;
};

// Removes the temporaries of gReplacingFile's patterns for this target (the
// same folder and name) that a save of this program made and no save is
// writing any more: regular files of those exact patterns that carry the
// mark (in the name or as the attribute), that no save of this process
// writes, and whose lock can be taken. A file of the plain pattern without
// the attribute, or one a live save (of any process, in any namespace) still
// writes, stays.
void gRemoveStaleSaveTemporaries(const std::string& target);

// The file that saving to `path` must replace: the file a symbolic link
// leads to (so that the link stays a link), also where that file does not
// exist yet (its folder then made absolute); any other path as given. A
// link that cannot be followed (a loop) comes back as it is. The path is a
// UTF-8 file-system name; errno stays as it was.
std::string gSaveTargetOf(const std::string& path);

// What the user is told when a file was saved but its folder could not be
// synced (gReplacingFile::CommitResult::ReplacedNotSynced).
wxString gSavedNotSyncedText(const wxString& path);

#endif
