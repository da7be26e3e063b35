// The drivers and entry bodies of processor class SSSE3.
#define MZ_CLASS_SUFFIX _SSSE3
#include "resample/cpu/class_drivers.h"
