#pragma once
// Leaving out of a TIFF structure (an EXIF block) only what breaks the
// structure gTiffStructureSound checks, so that one damaged entry does not
// cost the rest.

#include "image/tiff/tiff_structure_check.h"

#include <cstddef>
#include <vector>

// Leaves out what the check finds broken, by the smallest whole part: an
// entry (with the directory it names: a maker's note, the EXIF or GPS
// directory), a link to a next directory; the whole block (emptied) only
// when its header, its first directory or a bound of the whole fails, or
// after more parts than real damage breaks. What is left passes the check.
// The number of parts left out: 0 when the block was sound, the emptied
// block counting as one more. The parts are found by one walk of the block
// and taken out together, with the result of finding and taking out one at
// a time; only a block whose parts' bytes are also read as other parts
// (no camera writes one) is walked again after each. `work`, when given,
// is told what the walks cost. Throws nothing.
size_t gLeaveOutBrokenParts(std::vector<unsigned char>* block, gTiffWalkWork* work = nullptr);
