#pragma once
// How the program's memory allocator treats large blocks.

// Once at start, before the first picture: blocks of pictures and files are
// taken from the system and given back to it whole, so that what a save
// frees does not stay in the program's heap while the next large block is
// made.
void gTuneMemoryForLargePictures();
