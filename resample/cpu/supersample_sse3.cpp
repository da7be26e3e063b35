// The supersampling kernels of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#include "resample/cpu/supersample_class.h"
