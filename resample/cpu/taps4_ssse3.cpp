// The 4-tap weight-record kernels and 4-tap row passes of processor class SSSE3.
#define MZ_CLASS_SUFFIX _SSSE3
#define MZ_CLASS_LEVEL 2
#include "resample/cpu/taps4_class.h"
