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

// From here on, the calls the filter refuses are told (gRefusedCalls), and
// those told so far are forgotten. Called where the decode proper starts:
// a refusal while the header was read left the header read, and a failure
// that the process's own checks decided before then did not follow from it.
void gTellRefusalsFromHere();

// The system calls the filter refused in this process since
// gTellRefusalsFromHere was last called, by name, each once, separated by
// ", " (the first few of them); empty when none was or it was never called.
// The refusals a decoder goes on without as on any locked-down system (opening
// the time zone's file, the program's own path, asking whether standard output
// is a terminal) are not among them.
std::string gRefusedCalls();
