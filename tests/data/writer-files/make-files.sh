#!/bin/bash
# Remakes the pictures in this folder: small ordinary pictures, each written
# by a common writer as it writes them. Their saves give no word of lost
# camera data, but for the BigTIFFs with a description, whose camera data no
# save can carry, and for exiftool's edit of a TIFF with IPTC, whose damaged
# second copy of the IPTC is left out (tests/image/writer_files_test.cpp).
# Needs (Debian 12): imagemagick python3-pil libtiff-tools webp
# libopenjp2-tools libjpeg-turbo-progs optipng gmic pngcrush libvips-tools
# exiv2 libgs-common libimage-exiftool-perl.
# Run it in this folder: bash make-files.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=64x48
im=/usr/bin/convert

# ImageMagick: a generated gradient in each container.
$im -size $size gradient:red-blue -depth 8 imagemagick-8bit.png
$im -size $size gradient:red-blue -depth 16 imagemagick-16bit.png
$im -size $size gradient:white-black -colorspace Gray -depth 8 imagemagick-grey.png
$im -size $size gradient:red-blue -depth 8 imagemagick-8bit.tif
$im -size $size gradient:red-blue -depth 16 imagemagick-16bit.tif
$im -size $size gradient:red-blue -set comment "gradient" -depth 8 imagemagick-described.tif
$im -size $size gradient:red-blue imagemagick.webp
$im -size $size gradient:red-blue imagemagick.jpg
$im -size $size gradient:red-blue -depth 8 imagemagick.psd
$im -size $size gradient:red-blue imagemagick.jp2

# PIL.
/usr/bin/python3 - <<'PY'
from PIL import Image
picture = Image.new("RGB", (64, 48))
picture.putdata([(x * 4, y * 5, (x + y) * 2) for y in range(48) for x in range(64)])
for name in ("pil.png", "pil.tif", "pil.jpg", "pil.webp"):
    picture.save(name)
PY

# The libtiff tools: a PPM made a TIFF, and that TIFF copied in strips, in
# tiles and in planes; and made a BigTIFF, with and without a description,
# and turned (its Orientation set to 6 and to 8 before the copy).
$im -size $size gradient:red-blue -depth 8 "$work/gradient.ppm"
ppm2tiff "$work/gradient.ppm" ppm2tiff.tif
tiffcp -s -r 16 ppm2tiff.tif tiffcp-strips.tif
tiffcp -t -w 16 -l 16 ppm2tiff.tif tiffcp-tiles.tif
tiffcp -p separate ppm2tiff.tif tiffcp-planes.tif
tiffcp -8 imagemagick-8bit.tif tiffcp-bigtiff.tif
tiffcp -8 imagemagick-described.tif tiffcp-described-bigtiff.tif
tiffcp -8 -B imagemagick-described.tif tiffcp-described-bigtiff-big-endian.tif
for orientation in 6 8; do
    cp imagemagick-8bit.tif "$work/turned.tif"
    tiffset -s Orientation $orientation "$work/turned.tif"
    tiffcp -8 "$work/turned.tif" tiffcp-bigtiff-orientation-$orientation.tif
done

# The other tools, each from a picture of the writers above.
$im -size $size gradient:red-blue "$work/gradient.png"
cwebp -quiet "$work/gradient.png" -o cwebp.webp
opj_compress -i "$work/gradient.ppm" -o opj_compress.jp2 >/dev/null
cjpeg -outfile cjpeg.jpg "$work/gradient.ppm"
optipng -quiet -out optipng.png imagemagick-8bit.png
gmic -input "$work/gradient.png" -output gmic.png >/dev/null 2>&1
pngcrush -q -rem tIME imagemagick-8bit.png pngcrush-without-time.png

# vips (through libexif) of a phone's JPEG: its makers' note written with 0
# bytes, and a PNG's EXIF given in two chunks, which exiv2, setting the
# artist, writes back as one block of every entry twice. The phone's JPEG
# has an Apple makers' note (its directory's offsets count from the note's
# start), a GPS and an interoperability directory.
apple_note=(65 112 112 108 101 32 105 79 83 0 0 1 77 77 # "Apple iOS\0", 1, "MM"
    0 3                                               # three entries, big-endian
    0 1 0 9 0 0 0 1 0 0 0 14                          # 0x0001 SLONG 14
    0 4 0 9 0 0 0 1 0 0 0 1                           # 0x0004 SLONG 1
    0 8 0 10 0 0 0 3 0 0 0 56                         # 0x0008 three SRATIONALs at 56
    0 0 0 0
    255 255 255 255 0 0 0 100 0 0 0 2 0 0 0 100 0 0 0 98 0 0 0 100)
$im -size $size gradient:red-blue "$work/phone.jpg"
exiv2 -M"set Exif.Image.Make Ascii Apple" -M"set Exif.Image.Model Ascii iPhone 12" \
    -M"set Exif.Photo.DateTimeOriginal Ascii 2024:05:01 10:00:00" -M"set Exif.Photo.ExposureTime Rational 1/120" \
    -M"set Exif.Photo.MakerNote Undefined ${apple_note[*]}" -M"set Exif.GPSInfo.GPSLatitudeRef Ascii N" \
    -M"set Exif.GPSInfo.GPSLatitude Rational 48/1 51/1 2400/100" \
    -M"set Exif.Iop.InteroperabilityIndex Ascii R98" "$work/phone.jpg"
vips jpegsave "$work/phone.jpg" vips-jpegsave.jpg
vips pngsave "$work/phone.jpg" vips-pngsave.png
vips webpsave "$work/phone.jpg" vips-webpsave.webp
cp vips-pngsave.png exiv2-artist-of-vips.png
exiv2 -M"set Exif.Image.Artist Ascii Anna" exiv2-artist-of-vips.png

# A JPEG that carries the sRGB profile, saved by vips as a BigTIFF, and as a
# TIFF that tiffcp makes a BigTIFF.
$im -size $size gradient:red-blue -profile /usr/share/color/icc/ghostscript/srgb.icc "$work/srgb.jpg"
vips tiffsave "$work/srgb.jpg" vips-bigtiff-profile.tif --bigtiff
vips tiffsave "$work/srgb.jpg" "$work/srgb.tif"
tiffcp -8 "$work/srgb.tif" tiffcp-bigtiff-profile.tif

# ImageMagick's TIFF of a JPEG with IPTC, which holds the record twice: in
# its IPTC entry and among its Photoshop resources.
$im -size $size gradient:red-blue "$work/iptc.jpg"
exiv2 -M"set Iptc.Application2.Byline Anna Lind" -M"set Iptc.Application2.Credit Lind Photography" \
    -M"set Iptc.Application2.City Uppsala" -M"set Iptc.Application2.CountryName Sweden" \
    -M"set Iptc.Application2.Copyright (c) 2026 Anna Lind" "$work/iptc.jpg"
$im "$work/iptc.jpg" imagemagick-iptc.tif
# The same as a big-endian TIFF, whose IPTC entry ImageMagick writes as
# UNDEFINED, swapped in groups of four bytes, of a count no multiple of 4.
$im "$work/iptc.jpg" -define tiff:endian=msb imagemagick-iptc-big-endian.tif
# That TIFF with its City changed by exiftool, which writes the whole record
# anew among the resources and leaves a damaged copy in the entry.
rm -f exiftool-iptc-city.tif
exiftool -q -o exiftool-iptc-city.tif -IPTC:City=Lund imagemagick-iptc.tif
