#pragma once
// FreeImage asks the TIFF library about every metadata tag it reads or
// writes, and the library answers each tag it does not know with an error
// ("Internal error, unknown tag"), which tells nothing of the file: the
// handlers of the library's errors, in the decoder and in the save, drop
// those answers.

// True for such an answer, as the library's error handler receives it.
bool gIsUnknownTagQuery(const char* module, const char* format);
