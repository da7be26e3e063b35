// The Lanczos kernels and horizontal passes of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#include "resample/cpu/lanczos_class.h"
