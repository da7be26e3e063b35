#pragma once
// Selecting the processor class of the resize entry points by a
// processor-type code. Nothing in the program calls it; tests and benchmarks
// reach the class copies through it.

#include "resample/resize_types.h"

enum : int
{
    ResizeWarnUnknownProcessorType = 21, // code not accepted; the class is left as it was
};

// Codes -1, 0 and 96 select class 0; 32 class 1; 33, 34, 36 and 67 class 2;
// 35, 37, 68 and 69 class 3 (each answering ResizeOk). Every other code
// answers ResizeWarnUnknownProcessorType and changes nothing.
gResizeStatus gSetProcessorClass(int code);
