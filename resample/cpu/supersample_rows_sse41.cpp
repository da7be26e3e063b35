// The supersampling row accumulators of processor class SSE4.1.
#define MZ_CLASS_SUFFIX _SSE41
#define MZ_SUM_ROWS_WIDENING_LOADS 1
#include "resample/cpu/supersample_rows.h"
