// The supersampling kernels of processor class SSE4.1.
#define MZ_CLASS_SUFFIX _SSE41
#define MZ_SUPERSAMPLE_ROUND_FLOOR 1
#include "resample/cpu/supersample_class.h"
