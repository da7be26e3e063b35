// The Lanczos kernels and horizontal passes of processor class SSE4.1.
#define MZ_CLASS_SUFFIX _SSE41
#include "resample/cpu/lanczos_class.h"
