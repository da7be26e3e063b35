/*
 * Translates a processor-type code through a switch into a processor class, kept in the shared
 * atomic gProcessorClass.
 */
#include "resample/cpu/processor_class.h"

#include "resample/resize_dispatch.h"

gResizeStatus gSetProcessorClass(int code)
{
    int processorClass;
    switch (code)
    {
    case -1:
    case 0:
    case 96:
        processorClass = ProcessorClassBaseline;
        break;
    case 32:
        processorClass = ProcessorClassSSE3;
        break;
    case 33:
    case 34:
    case 36:
    case 67:
        processorClass = ProcessorClassSSSE3;
        break;
    case 35:
    case 37:
    case 68:
    case 69:
        processorClass = ProcessorClassSSE41;
        break;
    default:
        return ResizeWarnUnknownProcessorType;
    }
    // Relaxed order keeps the store atomic but orders no other memory access around it, so it
    // publishes the class value alone.
    gProcessorClass.store(processorClass, std::memory_order_relaxed);
    return ResizeOk;
}
