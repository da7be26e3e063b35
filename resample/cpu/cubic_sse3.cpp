// The cubic kernels and cubic row passes of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#define MZ_CLASS_LEVEL 1
#include "resample/cpu/cubic_class.h"
