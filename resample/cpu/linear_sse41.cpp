// The bilinear kernels and row passes of processor class SSE4.1.
#define MZ_CLASS_SUFFIX _SSE41
#define MZ_CLASS_LEVEL 3
#include "resample/cpu/linear_class.h"
