#pragma once
// The photograph's XMP corrected for the picture the program saves: the
// decoded picture turned upright, whose size the decoding process knows.

#include <exiv2/exiv2.hpp>

// Sets what describes the stored pixels to the saved upright picture of
// `width` x `height`: orientation 1, the sizes it gives (as a pair, where
// either was given), an uncalibrated colour space where one was given, and
// none of the stored pixels' encoding (samples, compression, components).
void gCorrectXmp(Exiv2::XmpData* xmp, unsigned width, unsigned height);
