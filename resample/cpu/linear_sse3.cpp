// The bilinear kernels and row passes of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#define MZ_CLASS_LEVEL 1
#include "resample/cpu/linear_class.h"
