// The 6-tap weight-record kernels of processor class SSE4.1.
#define MZ_CLASS_SUFFIX _SSE41
#include "resample/cpu/taps6_kernels_class.h"
