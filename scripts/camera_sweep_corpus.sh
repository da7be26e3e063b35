#!/usr/bin/env bash
# camera_sweep_corpus.sh EXIFTOOL OUTPUT-FOLDER PHOTOGRAPH...: the camera
# sweep's corpus in every container and byte order. For each camera file
# (a JPEG, or a PNG or TIFF with EXIF), into OUTPUT-FOLDER:
#   - the file itself;
#   - a JPEG, a PNG and a WebP of its pixels carrying its EXIF block byte for
#     byte (exiftool "-EXIF<=", which writes a JPEG's APP1, a PNG's eXIf chunk
#     and a WebP's EXIF chunk), for each container it is not already in;
#   - a TIFF of its pixels (8-bit RGB, uncompressed) with its camera tags and
#     makers' note, as exiftool copies them into a TIFF's own directories;
#   - of each JPEG, PNG and WebP, a copy whose EXIF exiftool rebuilt in the
#     other byte order, the makers' note left in its own, and a TIFF in the
#     other byte order carrying that copy's tags (<name>-flip.<ext>).
# A JPEG 2000 file is kept as it is (exiftool rebuilding its EXIF drops it).
# Needs exiftool (the path of its script, run with perl), ImageMagick's
# convert and cwebp (packages libimage-exiftool-perl, imagemagick, webp).
# Not part of CI: the corpus stays outside the repository.
set -uo pipefail
exiftool=(perl "$1")
out=$2
shift 2
mkdir -p "$out"
# ImageMagick's own command, whatever else is first on the path.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tiff_with_tags PIXELS ORDER(II|MM) TAG-SOURCE TARGET: an uncompressed TIFF
# of the pixels in the given byte order with the camera tags of TAG-SOURCE.
tiff_with_tags() {
  local endian=lsb
  [ "$2" = MM ] && endian=msb
  if ! "$convert" "$1" -strip -compress none -define "tiff:endian=$endian" "$4" ||
    ! "${exiftool[@]}" -q -q -overwrite_original -tagsfromfile "$3" -exif:all -makernotes -unsafe "$4"; then
    echo "$4: not made"
    rm -f "$4"
  fi
}

for source in "$@"; do
  file=$(basename "$source")
  name=${file%.*}
  ext=${file##*.}
  ext=${ext,,}
  [ "$ext" = jpeg ] && ext=jpg
  [ "$ext" = tiff ] && ext=tif
  cp "$source" "$out/$name.$ext"
  chmod u+w "$out/$name.$ext"
  if [ "$ext" = jp2 ]; then
    continue
  fi
  "${exiftool[@]}" -q -q -b -EXIF "$source" >"$work/exif" 2>/dev/null
  if [ ! -s "$work/exif" ] && [ "$ext" != tif ]; then
    echo "$source: no EXIF block, kept as it is only"
    continue
  fi
  if ! "$convert" "$source" -strip "$work/pixels.png" 2>/dev/null; then
    echo "$source: no pixels, kept as it is only"
    continue
  fi
  case $("${exiftool[@]}" -q -q -s3 -ExifByteOrder "$source") in
  Little*) order=II other=MM ;;
  *) order=MM other=II ;;
  esac
  for container in jpg png webp; do
    [ "$container" = "$ext" ] && continue
    case $container in
    jpg) "$convert" "$work/pixels.png" -quality 90 "$out/$name.jpg" ;;
    png) cp "$work/pixels.png" "$out/$name.png" ;;
    webp) cwebp -quiet "$work/pixels.png" -o "$out/$name.webp" ;;
    esac
    "${exiftool[@]}" -q -q -overwrite_original "-EXIF<=$work/exif" "$out/$name.$container" ||
      echo "$out/$name.$container: EXIF not written"
  done
  [ "$ext" = tif ] || tiff_with_tags "$work/pixels.png" "$order" "$source" "$out/$name.tif"
  for container in jpg png webp; do
    cp "$out/$name.$container" "$out/$name-flip.$container"
    "${exiftool[@]}" -q -q -overwrite_original -exif:all= -tagsfromfile @ -exif:all -unsafe \
      "-ExifByteOrder=$other" "$out/$name-flip.$container" ||
      { echo "$out/$name-flip.$container: not turned"; rm -f "$out/$name-flip.$container"; }
  done
  [ -f "$out/$name-flip.jpg" ] && tiff_with_tags "$work/pixels.png" "$other" "$out/$name-flip.jpg" "$out/$name-flip.tif"
done
