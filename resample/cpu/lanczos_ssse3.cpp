// The Lanczos kernels and horizontal passes of processor class SSSE3.
#define MZ_CLASS_SUFFIX _SSSE3
#include "resample/cpu/lanczos_class.h"
