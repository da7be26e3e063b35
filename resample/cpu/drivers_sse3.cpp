// The drivers and entry bodies of processor class SSE3.
#define MZ_CLASS_SUFFIX _SSE3
#include "resample/cpu/class_drivers.h"
