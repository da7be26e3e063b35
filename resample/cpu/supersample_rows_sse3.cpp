// The supersampling row accumulators of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#include "resample/cpu/supersample_rows.h"
