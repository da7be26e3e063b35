#pragma once
// The decoding process's confinement. FreeImage's decoders have known heap
// overflows on damaged files; a file that turns one into code must find a
// process that can do no more than finish the decode: read and write the
// descriptors it holds (the image file, the result file, /dev/null), manage
// its memory, read the clock and end. Opening files, making sockets, starting
// programs and everything else a decoder never does are refused.

#include <string>

// Confines the calling process for good: no new privileges, not dumpable
// (no other process of the user may look into its memory), and a system-call
// filter. Call once the descriptors it needs are open, with a single thread.
// False with the reason (the step that failed and its error) when any step
// failed: the process must then decode nothing.
bool gConfineDecoding(std::string* reason);
