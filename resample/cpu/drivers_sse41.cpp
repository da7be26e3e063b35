// The drivers and entry bodies of processor class SSE41.
#define MZ_CLASS_SUFFIX _SSE41
#include "resample/cpu/class_drivers.h"
