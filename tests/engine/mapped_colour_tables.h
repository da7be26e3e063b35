#pragma once
// The program's handler of LittleCMS's memory, set for the length of a test.

#include "engine/colour_table_memory.h"

// The handler is the process's: each test that sets it gives LittleCMS back
// to the allocator when it ends, however it ends.
struct gMappedColourTablesInScope
{
    bool mapped = gMapLargeColourTables();
    gMappedColourTablesInScope() = default;
    gMappedColourTablesInScope(const gMappedColourTablesInScope&) = delete;
    gMappedColourTablesInScope& operator=(const gMappedColourTablesInScope&) = delete;
    ~gMappedColourTablesInScope()
    {
        gStopMappingLargeColourTables();
    }
};
