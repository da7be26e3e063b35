// The 4-tap weight-record kernels and 4-tap row passes of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#define MZ_CLASS_LEVEL 1
#include "resample/cpu/taps4_class.h"
