#!/usr/bin/env python3
"""Compares the camera data of photographs with their saves, tag by tag and
by value, as exiftool and Exiv2 read them, and sums up the sweep.

Usage: camera_sweep_compare.py EXIFTOOL SWEEP-FOLDER PHOTOGRAPH...

SWEEP-FOLDER holds what sweep_camera_data wrote: <name>.tif and <name>.txt
(the outcome, then the save's warnings). Tags the save writes anew on purpose
(the TIFF's own structure, the picture's size and orientation, its colour
space, the thumbnail) are not compared. A makers'-note pointer to a preview is
compared by the bytes it points at, which a save may move.
"""

import json
import subprocess
import sys
from collections import Counter

# Tags a save writes anew or on purpose not at all (by exiftool's names).
WRITTEN_ANEW = {
    "ImageWidth", "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation",
    "StripOffsets", "Orientation", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
    "XResolution", "YResolution", "ResolutionUnit", "PlanarConfiguration", "ExifImageWidth",
    "ExifImageHeight", "ColorSpace", "ThumbnailOffset", "ThumbnailLength", "ThumbnailImage",
    "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "YCbCrPositioning", "YCbCrSubSampling",
    "YCbCrCoefficients", "ComponentsConfiguration", "CompressedBitsPerPixel", "ExifByteOrder",
    "ICC_Profile", "XMP", "IPTC-NAA", "PhotoshopSettings", "ApplicationNotes", "SubfileType",
    "OldSubfileType", "PageNumber", "TileWidth", "TileLength", "TileOffsets", "TileByteCounts", "FillOrder",
    "SampleFormat", "ExtraSamples", "Predictor", "MakerNoteVersion", "PreviewImage",
    "PreviewImageStart", "PreviewImageLength", "JpgFromRaw", "OtherImage", "OtherImageStart",
    "OtherImageLength", "ThumbnailTIFF", "PrintIM", "Padding", "OffsetSchema",
    # The colours of the stored pixels, which the saved grey picture's profile describes.
    "WhitePoint", "PrimaryChromaticities", "ReferenceBlackWhite", "TransferFunction", "ColorMap",
    "HalftoneHints", "InkSet", "InkNames", "NumberofInks", "DotRange", "TargetPrinter",
}

EXIF_GROUPS = ("EXIF", "MakerNotes")


def exiftool_tags(exiftool, paths):
    """{path: {"Group0:Group1:Tag": value}} of the EXIF and makers'-note tags."""
    command = ["perl", exiftool, "-j", "-G0:1", "-n", "-a", "-u", "-b", "-q", "-q", *paths]
    done = subprocess.run(command, capture_output=True, text=True, errors="replace")
    try:
        records = json.loads(done.stdout or "[]")
    except json.JSONDecodeError:
        records = []
    found = {}
    for record in records:
        tags = {}
        for key, value in record.items():
            parts = key.split(":")
            # exiftool's first warning about the file, kept apart from the tags.
            if key == "ExifTool:Warning":
                tags[key] = value
                continue
            if len(parts) != 3 or parts[0] not in EXIF_GROUPS:
                continue
            if parts[1] in ("IFD1", "IFD2", "SubIFD", "SubIFD1") or parts[2] in WRITTEN_ANEW:
                continue
            tags[key] = value
        found[record.get("SourceFile")] = tags
    return found


def exiv2_tags(path):
    """{"Group.Tag": value} as Exiv2 reads them."""
    done = subprocess.run(["exiv2", "-q", "-pv", "-b", path], capture_output=True)
    tags = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split(None, 5)
        if len(fields) < 5:
            continue
        group, name = fields[1], fields[2]
        pointer = group + "." + name in PREVIEW_POINTERS or any(
            group + "." + name == length for length, _ in PREVIEW_POINTERS.values())
        if group in ("Thumbnail", "Image2", "Image3", "SubImage1", "SubImage2") or (
                name in WRITTEN_ANEW and not pointer):
            continue
        if name in ("ImageWidth", "ImageLength", "PixelXDimension", "PixelYDimension", "Orientation",
                    "StripOffsets", "StripByteCounts", "RowsPerStrip", "InterColorProfile", "XMLPacket",
                    "IPTCNAA", "MakerNote", "ExifTag", "GPSTag", "InteroperabilityTag", "ImageResources"):
            continue
        # Where the note lies and its byte order are Exiv2's own readings, no tags.
        if group == "MakerNote" and name in ("Offset", "ByteOrder"):
            continue
        # The link to Nikon's preview directory, whose tags are compared.
        if group == "Nikon3" and name == "Preview":
            continue
        # Olympus sub-directories Exiv2 shows as plain bytes: their offsets
        # move with the note, and exiftool compares their values.
        if group == "Olympus" and fields[3] == "Undefined" and 0x2010 <= int(fields[0], 16) <= 0x5000:
            continue
        tags[group + "." + name] = fields[5] if len(fields) > 5 else ""
    return with_preview_bytes(path, tags)


# Makers'-note tags that point at a preview with a plain number, their
# length's tag, and what the number counts from: a save may move the bytes,
# so the bytes pointed at are compared, not the number.
PREVIEW_POINTERS = {
    "Pentax.PreviewOffset": ("Pentax.PreviewLength", "header"),
    "Casio2.PreviewImageStart": ("Casio2.PreviewImageLength", "header"),
    "Minolta.ThumbnailOffset": ("Minolta.ThumbnailLength", "header"),
    "NikonPreview.JPEGInterchangeFormat": ("NikonPreview.JPEGInterchangeFormatLength", "nikon"),
    "OlympusCs.PreviewImageStart": ("OlympusCs.PreviewImageLength", "note"),
}


def tiff_and_note(path):
    """The bytes of the TIFF structure of a JPEG's EXIF, a PNG's eXIf chunk,
    a WebP's EXIF chunk or a TIFF, and where its makers' note starts in them
    (None when it has none)."""
    with open(path, "rb") as opened:
        data = opened.read()
    if data[:2] == b"\xff\xd8":
        start = data.find(b"Exif\0\0")
        data = data[start + 6:] if start >= 0 else b""
    elif data[:4] in (b"\x89PNG", b"RIFF"):
        data = chunk_exif(data)
    order = "<" if data[:2] == b"II" else ">"

    def number(at, size):
        if at + size > len(data):
            return 0
        return int.from_bytes(data[at:at + size], "little" if order == "<" else "big")

    def entry(directory, tag):
        for i in range(number(directory, 2)):
            if number(directory + 2 + 12 * i, 2) == tag:
                return directory + 2 + 12 * i
        return None

    exif = entry(number(4, 4), 0x8769)
    note = entry(number(exif + 8, 4), 0x927C) if exif is not None else None
    return data, (number(note + 8, 4) if note is not None else None)


def chunk_exif(data):
    """The TIFF structure of a PNG's first eXIf chunk or a WebP's first EXIF
    chunk (after an "Exif\\0\\0" some writers put before it)."""
    png = data[:4] == b"\x89PNG"
    at = 8 if png else 12
    while at + 8 <= len(data):
        if png:
            length, kind, start = int.from_bytes(data[at:at + 4], "big"), data[at + 4:at + 8], at + 8
            following = start + length + 4
        else:
            kind, length, start = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little"), at + 8
            following = start + length + (length & 1)
        if kind in (b"eXIf", b"EXIF"):
            block = data[start:start + length]
            return block[6:] if block[:6] == b"Exif\0\0" else block
        at = following
    return b""


def with_preview_bytes(path, tags):
    """`tags` with each preview pointer's number replaced by the bytes it
    points at."""
    pointers = [key for key in PREVIEW_POINTERS if key in tags]
    if not pointers:
        return tags
    data, note = tiff_and_note(path)
    for key in pointers:
        length_key, base = PREVIEW_POINTERS[key]
        try:
            start, length = int(tags[key]), int(tags.get(length_key, "0"))
        except ValueError:
            continue
        start += {"header": 0, "note": note or 0, "nikon": (note or 0) + 10}[base]
        tags[key] = ("bytes " + data[start:start + length].hex()[:48] if start + length <= len(data)
                     else "past the file")
    return tags


def compare(source, saved):
    kept = changed = lost = 0
    changes = []
    for key, value in source.items():
        if key not in saved:
            lost += 1
            changes.append("lost " + key)
        elif saved[key] != value:
            changed += 1
            changes.append("changed %s: %r -> %r" % (key, str(value)[:60], str(saved[key])[:60]))
        else:
            kept += 1
    return kept, changed, lost, changes


def main():
    exiftool, folder, photographs = sys.argv[1], sys.argv[2], sys.argv[3:]
    totals = Counter()
    details = []
    for photograph in photographs:
        name = photograph.rsplit("/", 1)[-1]
        try:
            with open("%s/%s.txt" % (folder, name), encoding="utf-8", errors="replace") as report:
                lines = report.read().splitlines()
        except OSError:
            continue
        outcome, warnings = (lines[0] if lines else "?"), lines[1:]
        totals["files"] += 1
        totals["outcome " + outcome] += 1
        if outcome != "saved":
            details.append("%s: %s" % (name, outcome))
            continue
        saved_path = "%s/%s.tif" % (folder, name)
        by_exiftool = exiftool_tags(exiftool, [photograph, saved_path])
        source_tags = by_exiftool.get(photograph, {})
        saved_tags = by_exiftool.get(saved_path, {})
        source_warning = source_tags.pop("ExifTool:Warning", None)
        saved_warning = saved_tags.pop("ExifTool:Warning", None)
        if saved_warning and saved_warning != source_warning:
            totals["exiftool warning new in the save"] += 1
            details.append("%s: exiftool warns of the save: %s" % (name, saved_warning))
        kept, changed, lost, changes = compare(source_tags, saved_tags)
        totals["exiftool kept"] += kept
        totals["exiftool changed"] += changed
        totals["exiftool lost"] += lost
        e_kept, e_changed, e_lost, e_changes = compare(exiv2_tags(photograph), exiv2_tags(saved_path))
        totals["exiv2 kept"] += e_kept
        totals["exiv2 changed"] += e_changed
        totals["exiv2 lost"] += e_lost
        told = any("left out" in w or "could not" in w or "damaged" in w for w in warnings)
        loss = changed + lost + e_changed + e_lost > 0
        if loss and not told:
            totals["loss without a word"] += 1
        elif told and not loss:
            totals["a word without a loss (to read by hand)"] += 1
        elif told:
            totals["loss told"] += 1
        if changes or e_changes or warnings:
            details.append("%s: exiftool %d kept, %d changed, %d lost; exiv2 %d kept, %d changed, %d lost"
                           % (name, kept, changed, lost, e_kept, e_changed, e_lost))
            details.extend("    warning: " + w for w in warnings)
            details.extend("    exiftool " + c for c in changes[:12])
            details.extend("    exiv2 " + c for c in e_changes[:12])
    print("\n".join(details))
    print()
    for key in sorted(totals):
        print("%s: %d" % (key, totals[key]))


if __name__ == "__main__":
    main()
