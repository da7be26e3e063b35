#pragma once
// How the program's memory allocator treats large blocks.

// Once at start, before the first picture: a fixed threshold for the blocks
// the allocator maps from the system, so that what a save frees does not stay
// in the program's heap, and a saved file's copy grows without being moved;
// and LittleCMS's large tables in pages of their own (gMapLargeColourTables).
// Before any thread uses LittleCMS.
void gTuneMemoryForLargePictures();
