// Fresh work buffers in this test program hold NaN bytes, not zeroes, so that
// a kernel's read of a slot it never wrote changes its result.

#include "tests/support/poisoned_work_buffers.h"

namespace
{
const bool poisoned = mztest::PoisonNewWorkBuffers();
}
