// The 6-tap inner and vertical passes of processor class SSSE3.
#define MZ_CLASS_SUFFIX _SSSE3
#define MZ_CLASS_LEVEL 2
#include "resample/cpu/taps6_class.h"
