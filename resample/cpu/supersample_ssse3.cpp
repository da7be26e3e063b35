// The supersampling kernels of processor class SSSE3.
#define MZ_CLASS_SUFFIX _SSSE3
#include "resample/cpu/supersample_class.h"
