// The 4-tap weight-record kernels and 4-tap row passes of processor class SSE4.1.
#define MZ_CLASS_SUFFIX _SSE41
#define MZ_CLASS_LEVEL 3
#include "resample/cpu/taps4_class.h"
