#pragma once
// The decoding process's confinement. FreeImage's decoders have known heap
// overflows on damaged files; a file that turns one into code must find a
// process that can do no more than finish the decode: read and write the
// descriptors it holds (the image file on standard input, the result file,
// and standard output and error, which the service has on /dev/null), manage
// its memory (never executable), start threads of its own, read the clock and
// end. Opening files, looking up paths, making sockets, starting programs and
// everything else a decoder never does are refused.

#include <linux/filter.h>

#include <string>
#include <vector>

// The system-call filter, built once by the service (building it takes
// libseccomp a few milliseconds) and loaded by each decoding process.
class gDecodingFilter
{
public:
    // Builds the filter; a failure is kept, and told by every Confine.
    gDecodingFilter();

    // Confines the calling process for good: no new privileges, not dumpable
    // (no other process of the user may look into its memory), the handler
    // of refused calls (see gRefusedCalls), and the filter. Call once the
    // descriptors it needs are open, with a single thread. False with the
    // reason (the step that failed and its error) when any step failed: the
    // process must then decode nothing.
    bool Confine(std::string* reason) const;

private:
    std::vector<sock_filter> m_program;
    std::string m_failure;
};

// The system calls the filter refused in this process since it was confined,
// by name, separated by ", " (the first few of them); empty when none was.
// The refusals a decoder goes on without as on any locked-down system (opening
// the time zone's file, the program's own path) are not among them.
std::string gRefusedCalls();
