// The bilinear kernels and row passes of processor class SSSE3.
#define MZ_CLASS_SUFFIX _SSSE3
#define MZ_CLASS_LEVEL 2
#include "resample/cpu/linear_class.h"
