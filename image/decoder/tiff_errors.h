#pragma once
// The TIFF library's error messages, kept for the loader to log: the decoding
// process has no log of its own and its standard error goes nowhere.

#include <string>

// Installs the TIFF library's handlers: errors are kept (within the bounds
// of image/answer/decoder_messages.h, and a count of the ones left out), warnings and FreeImage's queries about tags
// the library does not know are dropped.
void gCollectTiffErrors();

// The kept errors, one line each, and a line with the count of those left out.
const std::string& gTiffErrors();
