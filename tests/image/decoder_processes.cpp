/*
 * Walks /proc to find the processes below a test and watches them through descriptors. ParentOf
 * reads one parent id, Descendants builds the tree from those answers, and FindsTheDecoder picks a
 * grandchild out of it while a load reports its progress. OpenProcess gives the descriptor that
 * Ended waits on, and DecoderAnnounced looks through the files this process itself holds open.
 */
#include "tests/image/decoder_processes.h"

#include "image/answer/announcement.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

const char kEndlessXbm[] = "#define e_width 16\n#define e_height 4\nstatic char e_bits[] = {\n0x00, 0xff, 0x0";

std::string EndlessFile(const gFixtureFolder& folder)
{
    const std::string path = folder.File("endless.xbm");
    const std::string text = kEndlessXbm;
    WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
    return path;
}

pid_t ParentOf(pid_t pid)
{
    if (pid <= 0)
        return 0;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // The process name stands in parentheses and may itself hold spaces or a ')', so the last one
    // ends it: "7 (a) b) S 3" leaves " S 3", the state and then parent 3.
    const size_t name = line.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(name + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

std::vector<pid_t> Descendants(pid_t ancestor)
{
    std::vector<pid_t> all;
    if (DIR* folder = opendir("/proc"))
    {
        while (const dirent* entry = readdir(folder))
        {
            // Names that are no number, such as "self", give 0 and are dropped.
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid > 0)
                all.push_back(pid);
        }
        closedir(folder);
    }
    std::vector<pid_t> found{ancestor};
    // The list grows while it is walked, which takes the tree level by level; the ancestor starts
    // it and is removed at the end.
    for (size_t i = 0; i < found.size(); ++i)
    {
        for (pid_t pid : all)
        {
            if (ParentOf(pid) == found[i])
                found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}

int OpenProcess(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool Ended(int process, int milliseconds)
{
    pollfd notice{process, POLLIN, 0};
    // A pidfd turns readable when its process ends. A timeout gives 0 and a failed poll -1, both
    // told as not ended.
    return poll(&notice, 1, milliseconds) == 1;
}

bool DecoderAnnounced(pid_t)
{
    for (int descriptor = 0; descriptor < 1024; ++descriptor)
    {
        char link[64], target[256] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        // readlink writes no terminating zero: the zeroed array and the byte held back supply it
        // for strstr.
        if (readlink(link, target, sizeof target - 1) <= 0 || !std::strstr(target, "memfd:mezzotone-decode"))
            continue;
        uint64_t width = 0, height = 0;
        if (gReadAnnouncement(descriptor, &width, &height))
            return true;
    }
    return false;
}

bool FindsTheDecoder::Progress(int total, int done)
{
    // Once a decoder is found, later calls leave /proc alone and keep that process id.
    if (total == 1 && done == 0 && decoder == 0)
    {
        // A decoding process is the child of a service, itself a child of
        // this process. One that ended meanwhile has no parent to read.
        const std::vector<pid_t> below = Descendants(getpid());
        for (pid_t pid : below)
        {
            const pid_t parent = ParentOf(pid);
            if (parent > 0 && parent != getpid() && ParentOf(parent) == getpid())
                decoder = pid;
        }
    }
    return true;
}
