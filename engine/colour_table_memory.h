#pragma once
// The memory LittleCMS takes for a profile's tables.

#include <cstddef>

// Once at start, before any thread uses LittleCMS: LittleCMS's blocks of
// kColourTablePageBytes or more are mapped from the system in pages of their
// own, large pages where the kernel has them, and given back whole when
// freed; smaller ones come from the allocator as before (and stay there when
// LittleCMS grows them). A table of a
// profile holding many megabytes is zeroed, read and copied twice while a
// transform is built from it: on fresh mapped pages that is done without a
// fault every few kilobytes, and without zeroing pages the system zeroed
// already. False when LittleCMS refuses the handler (an older library).
bool gMapLargeColourTables();

constexpr size_t kColourTablePageBytes = size_t(2) << 20;
