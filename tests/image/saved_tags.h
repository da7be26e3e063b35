#pragma once
// Which of a photograph's EXIF tags a save is meant to change: those it
// writes anew for the saved pixels or leaves out on purpose (as the census
// counts them), those it corrects, and the thumbnail.

#include <exiv2/exiv2.hpp>

bool SaveWritesAnew(const Exiv2::ExifKey& key);
