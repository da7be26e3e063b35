#pragma once
// Exiv2 set up for the decoding process, the one process that reads camera
// data with it (the IPTC and the XMP). Exiv2's exceptions pass through this.

// Exiv2's messages muted and its XMP toolkit started, once for the process.
void gQuietExiv2();
