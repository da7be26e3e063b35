// The 6-tap weight-record kernels of processor class SSSE3.
#define MZ_CLASS_SUFFIX _SSSE3
#include "resample/cpu/taps6_kernels_class.h"
