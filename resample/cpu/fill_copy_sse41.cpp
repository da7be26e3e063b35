// Work-buffer zero fill and copy of the SSE4.1 class.

#include "resample/cpu/fill_copy_core.h"

MZ_DEFINE_FILL_COPY(_SSE41, 3)
