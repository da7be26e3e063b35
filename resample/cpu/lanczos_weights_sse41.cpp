// The Lanczos weight builder of processor class SSE41.
#define MZ_CLASS_SUFFIX _SSE41
#include "resample/cpu/class_lanczos_weights.h"
