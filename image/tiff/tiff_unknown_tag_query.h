#pragma once
// FreeImage, reading a TIFF in the decoding process, asks the TIFF library
// about each metadata tag it meets (those of the EXIF directories among
// them), and the library answers each tag it does not know with an error
// ("Internal error, unknown tag"), which tells nothing of the file: the
// decoding process's handler of the library's errors drops those answers.
// The save's handler drops them too, though the save asks the library about
// no tag it does not know.

// True for such an answer, as the library's error handler receives it.
bool gIsUnknownTagQuery(const char* module, const char* format);
