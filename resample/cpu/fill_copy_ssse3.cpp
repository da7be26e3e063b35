// Work-buffer zero fill and copy of the SSSE3 class.

#include "resample/cpu/fill_copy_core.h"

MZ_DEFINE_FILL_COPY(_SSSE3, 2)
