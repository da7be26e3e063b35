#pragma once
// The decoding process's confinement. FreeImage's decoders have known heap
// overflows on damaged files; a file that turns one into code must find a
// process that can do no more than finish the decode: read and write the
// descriptors it holds (the image file, the result file, /dev/null), manage
// its memory, read the clock and end. Opening files, making sockets, starting
// programs and everything else a decoder never does are refused.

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
    // (no other process of the user may look into its memory), and the
    // filter. Call once the descriptors it needs are open, with a single
    // thread. False with the reason (the step that failed and its error)
    // when any step failed: the process must then decode nothing.
    bool Confine(std::string* reason) const;

private:
    std::vector<sock_filter> m_program;
    std::string m_failure;
};
