#!/usr/bin/env bash
# camera_sweep_corpus.sh EXIFTOOL OUTPUT-FOLDER JPEG...: the camera sweep's
# corpus in every container and byte order. For each camera JPEG, into
# OUTPUT-FOLDER: the JPEG; a PNG and a WebP of its pixels carrying its EXIF
# block byte for byte (exiftool "-EXIF<=", which writes a PNG's eXIf chunk
# and a WebP's EXIF chunk); and of each of the three a copy whose EXIF
# exiftool rebuilt in the other byte order, the makers' note left in its own
# (<name>-flip.<ext>). Needs exiftool (the path of its script, run with perl),
# ImageMagick's convert and cwebp (packages imagemagick and webp). Not part
# of CI: the corpus stays outside the repository.
set -uo pipefail
exiftool=(perl "$1")
out=$2
shift 2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for source in "$@"; do
  name=$(basename "$source" .jpg)
  cp "$source" "$out/$name.jpg"
  "${exiftool[@]}" -q -q -b -EXIF "$source" >"$work/exif" 2>/dev/null
  if [ ! -s "$work/exif" ]; then
    echo "$source: no EXIF block, kept as a JPEG only"
    continue
  fi
  if ! convert "$source" -strip "$work/pixels.png" 2>/dev/null; then
    echo "$source: no pixels, kept as a JPEG only"
    continue
  fi
  cp "$work/pixels.png" "$out/$name.png"
  cwebp -quiet "$work/pixels.png" -o "$out/$name.webp"
  for ext in png webp; do
    "${exiftool[@]}" -q -q -overwrite_original "-EXIF<=$work/exif" "$out/$name.$ext" ||
      echo "$out/$name.$ext: EXIF not written"
  done
  case $("${exiftool[@]}" -q -q -s3 -ExifByteOrder "$source") in
  Little*) other=MM ;;
  *) other=II ;;
  esac
  for ext in jpg png webp; do
    cp "$out/$name.$ext" "$out/$name-flip.$ext"
    "${exiftool[@]}" -q -q -overwrite_original -exif:all= -tagsfromfile @ -exif:all -unsafe \
      "-ExifByteOrder=$other" "$out/$name-flip.$ext" ||
      { echo "$out/$name-flip.$ext: not turned"; rm -f "$out/$name-flip.$ext"; }
  done
done
