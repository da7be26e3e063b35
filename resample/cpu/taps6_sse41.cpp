// The 6-tap inner and vertical passes of processor class SSE4.1.
#define MZ_CLASS_SUFFIX _SSE41
#define MZ_CLASS_LEVEL 3
#include "resample/cpu/taps6_class.h"
