// The 6-tap inner and vertical passes of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#define MZ_CLASS_LEVEL 1
#include "resample/cpu/taps6_class.h"
