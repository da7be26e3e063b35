// The 6-tap weight-record kernels of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#include "resample/cpu/taps6_kernels_class.h"
