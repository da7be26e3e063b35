#pragma once
// The container of an image file as the decoder's format names it: where its
// camera data are looked for, so that no reader of them guesses it again.

enum class gFileContainer
{
    Other, // read whole by Exiv2 for its IPTC and XMP (a GIF's, say)
    Jpeg,
    Png,
    Webp,
    Tiff,
    Psd,
    Jp2 // a JPEG 2000 file of boxes (a bare codestream holds no camera data)
};
