// The Lanczos weight builder of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#include "resample/cpu/class_lanczos_weights.h"
