#!/usr/bin/env python3
"""Compares the camera data of photographs with their saves and sums up the
sweep. For each photograph and its save, four checks:

  values   every EXIF and makers'-note value, by value, as exiftool and Exiv2
           read them: kept, changed or lost; whether each loss was told in
           the save's warnings (its directory, or the makers' note, named as
           left out, or the whole EXIF); exiftool's warnings (with
           -validate) that the save has and the source has not;
  note     the makers' note's bytes at the source's offset in the save, or
           the note named in the warnings as left out;
  readers  the save read by the TIFF library (every directory and its strips,
           then the EXIF and GPS directories: sweep_camera_data's reading),
           ImageMagick (identify) and PIL (open, load, its EXIF, GPS and
           EXIF-directory tags), each as one picture with no error that the
           source does not give;
  thumbnail no byte of the source's thumbnail (the pictures its second
           directory names) in the save, but those the makers' note shares.

Usage: camera_sweep_compare.py EXIFTOOL SWEEP-FOLDER PHOTOGRAPH...

SWEEP-FOLDER holds what sweep_camera_data wrote: <name>.tif, <name>.txt (the
outcome, then the save's warnings) and <name>.libtiff.txt. Prints a line per
photograph and a table of totals, and writes them to SWEEP-FOLDER/summary.txt;
every finding is in SWEEP-FOLDER/<name>.compare.txt and, together, in
SWEEP-FOLDER/details.txt. Needs exiftool (the path of its script, run with
perl), exiv2, ImageMagick's identify and PIL (packages
libimage-exiftool-perl, exiv2, imagemagick, python3-pil).

Tags the save writes anew on purpose (the TIFF's own structure, the
picture's size and orientation, its colour space, the thumbnail) are not
compared. A makers'-note pointer to a preview is compared by the bytes it
points at, which a save may move.
"""

import io
import json
import logging
import os
import re
import subprocess
import sys
import warnings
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
    # The tables of the stored pixels' JPEG compression.
    "JPEGTables",
}

EXIF_GROUPS = ("EXIF", "MakerNotes")

# Words of the save's warnings that tell of camera data lost.
LOSS_WORDS = ("left out", "could not", "damaged")

# Warnings that tell of the whole EXIF lost or damaged, whatever the value.
WHOLE_EXIF_WORDS = ("(EXIF, IPTC, XMP)", "EXIF data were damaged", "EXIF and IPTC data", "EXIF (over")

# The save's words for the directory a value lies in, by exiftool's group
# and Exiv2's; any other group is the makers' note's.
GROUP_WORDS = {
    "EXIF:IFD0": "the first directory", "Image": "the first directory",
    "EXIF:ExifIFD": "the EXIF directory", "Photo": "the EXIF directory",
    "EXIF:GPS": "the GPS directory", "GPSInfo": "the GPS directory",
    "EXIF:InteropIFD": "the interoperability directory", "Iop": "the interoperability directory",
}


def told_of(key, said):
    """Whether the save's warnings tell of the loss of the value `key`
    (exiftool's "Group0:Group1:Tag" or Exiv2's "Group.Tag")."""
    group = key.rsplit(":", 1)[0] if ":" in key else key.split(".", 1)[0]
    words = GROUP_WORDS.get(group, "the makers' note")
    return any(any(whole in warning for whole in WHOLE_EXIF_WORDS) or
               (words in warning and any(loss in warning for loss in LOSS_WORDS)) for warning in said)


def run(command):
    return subprocess.run(command, capture_output=True, errors="replace", text=True)


# ---------------------------------------------------------------- values

def exiftool_tags(exiftool, paths):
    """{path: {"Group0:Group1:Tag": value}} of the EXIF and makers'-note tags."""
    done = run(["perl", exiftool, "-j", "-G0:1", "-n", "-a", "-u", "-b", "-q", "-q", *paths])
    try:
        records = json.loads(done.stdout or "[]")
    except json.JSONDecodeError:
        records = []
    found = {}
    for record in records:
        tags = {}
        for key, value in record.items():
            parts = key.split(":")
            if len(parts) != 3 or parts[0] not in EXIF_GROUPS:
                continue
            if parts[1] in ("IFD1", "IFD2", "SubIFD", "SubIFD1") or parts[2] in WRITTEN_ANEW:
                continue
            tags[key] = value
        found[record.get("SourceFile")] = tags
    return found


# exiftool's warnings of what one kind of file asks, which a save into
# another kind changes on purpose.
CONTAINER_RULES = ("Missing required", "is not allowed in")


def exiftool_warnings(exiftool, path):
    """exiftool's warnings of a file with -validate, but those of what a
    container asks of its own kind."""
    lines = run(["perl", exiftool, "-a", "-s", "-validate", "-Warning", path]).stdout.splitlines()
    said = [line.split(":", 1)[1].strip() for line in lines if re.match(r"Warning\s*:", line)]
    return {line for line in said if not any(rule in line for rule in CONTAINER_RULES)}


def exiv2_tags(path, block):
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
        if name in ("ImageWidth", "ImageLength", "NewSubfileType", "PixelXDimension", "PixelYDimension", "Orientation",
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
    return with_preview_bytes(block, tags)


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


def with_preview_bytes(block, tags):
    """`tags` with each preview pointer's number replaced by the bytes it
    points at."""
    pointers = [key for key in PREVIEW_POINTERS if key in tags]
    if not pointers:
        return tags
    note = block.note()
    note = note[0] if note else 0
    for key in pointers:
        length_key, base = PREVIEW_POINTERS[key]
        try:
            start, length = int(tags[key]), int(tags.get(length_key, "0"))
        except ValueError:
            continue
        start += {"header": 0, "note": note, "nikon": note + 10}[base]
        tags[key] = ("bytes " + block.data[start:start + length].hex()[:48] if start + length <= len(block.data)
                     else "past the file")
    return tags


def compare(source, saved):
    """(kept, changed, lost, what changed or was lost, their keys)."""
    kept = changed = lost = 0
    changes, keys = [], []
    for key, value in source.items():
        # An entry of no bytes has no value to lose; TIFF readers refuse
        # one (libtiff: "Null count"), and the save leaves it out.
        if key not in saved and str(value) == "":
            continue
        if key not in saved:
            lost += 1
            changes.append("lost " + key)
            keys.append(key)
        elif saved[key] != value:
            changed += 1
            changes.append("changed %s: %r -> %r" % (key, str(value)[:60], str(saved[key])[:60]))
            keys.append(key)
        else:
            kept += 1
    return kept, changed, lost, changes, keys


# ---------------------------------------------------------------- the TIFF structure

TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}


class TiffBlock:
    """The TIFF structure of a camera block (a JPEG's, PNG's, WebP's or
    JPEG 2000's EXIF as exiftool hands it out, or a TIFF file itself), read
    only as far as the sweep needs: the first two directories, the EXIF
    directory and its makers' note."""

    def __init__(self, data):
        self.data = data
        self.order = "little" if data[:2] == b"II" else "big"

    def number(self, at, size):
        if at < 0 or at + size > len(self.data):
            return None
        return int.from_bytes(self.data[at:at + size], self.order)

    def entries(self, directory):
        """{tag: (type, count, where its value lies)}; a directory that does
        not fit is empty."""
        count = self.number(directory, 2) if directory else None
        if not count or directory + 2 + 12 * count > len(self.data):
            return {}
        found = {}
        for i in range(count):
            at = directory + 2 + 12 * i
            tag, kind, values = self.number(at, 2), self.number(at + 2, 2), self.number(at + 4, 4)
            size = TYPE_SIZES.get(kind, 1) * values
            found.setdefault(tag, (kind, values, at + 8 if size <= 4 else self.number(at + 8, 4)))
        return found

    def first(self):
        return self.number(4, 4) or 0

    def values(self, entry):
        kind, count, where = entry
        size = 2 if kind in (3, 8) else 4
        return [self.number(where + size * i, size) or 0 for i in range(min(count, 4096))]

    def note(self):
        """(offset, count) of the makers' note, or None."""
        exif = self.entries(self.first()).get(0x8769)
        if not exif:
            return None
        note = self.entries(self.values(exif)[0]).get(0x927C)
        if not note or note[1] <= 4:
            return None
        return note[2], note[1]

    def thumbnail(self):
        """The byte ranges of the pictures the second directory names."""
        first = self.first()
        count = self.number(first, 2)
        if count is None:
            return []
        second = self.number(first + 2 + 12 * count, 4)
        entries = self.entries(second) if second else {}
        ranges = []
        if 0x0201 in entries and 0x0202 in entries:
            ranges.append((self.values(entries[0x0201])[0], self.values(entries[0x0202])[0]))
        if 0x0111 in entries and 0x0117 in entries:
            ranges.extend(zip(self.values(entries[0x0111]), self.values(entries[0x0117])))
        return [(start, length) for start, length in ranges if length > 0 and start < len(self.data)]


def source_block(exiftool, path):
    with open(path, "rb") as opened:
        data = opened.read()
    if data[:4] in (b"II*\0", b"MM\0*"):
        return TiffBlock(data)
    return TiffBlock(subprocess.run(["perl", exiftool, "-q", "-q", "-b", "-EXIF", path],
                                    capture_output=True).stdout)


def note_check(source, saved, warnings_of_save):
    """How the save kept the source's makers' note."""
    note = source.note()
    if not note:
        return "none"
    offset, count = note
    original = source.data[offset:offset + count]
    kept = saved.note()
    named = any("makers' note" in warning for warning in warnings_of_save)
    at_offset = saved.data[offset:offset + count]
    if kept and kept[0] == offset and at_offset == original:
        return "at offset"
    if kept:
        return "moved" if saved.data[kept[0]:kept[0] + kept[1]] == original else "altered"
    if not named:
        return "lost unnamed"
    # Left out and named: its bytes, where they lay, either as the camera
    # wrote them, cleared, or something else written there; a few bytes
    # changed and the rest as they were is an edit in place.
    differing = sum(a != b for a, b in zip(at_offset, original))
    edited = 0 < differing <= len(original) // 2 and any(at_offset)
    return "named, bytes edited" if edited else "named"


def thumbnail_bytes_left(source, saved):
    """(the thumbnail's size, how many of its bytes the save holds): those
    where they lay, and 32-byte runs of it anywhere else; bytes the makers'
    note shares, zeros, and runs the source holds outside the thumbnail too
    (a JPEG's standard tables in a preview) are not counted."""
    note = source.note()
    note_range = range(note[0], note[0] + note[1]) if note else range(0)
    size = left = 0
    elsewhere = bytearray(source.data)
    for start, length in source.thumbnail():
        elsewhere[start:start + length] = bytes(len(elsewhere[start:start + length]))
    elsewhere = bytes(elsewhere)
    for start, length in source.thumbnail():
        length = min(length, len(source.data) - start)
        size += length
        for chunk_start in range(start, start + length, 32):
            chunk_end = min(chunk_start + 32, start + length)
            chunk = source.data[chunk_start:chunk_end]
            same = [i for i in range(chunk_start, chunk_end)
                    if source.data[i] and i < len(saved.data) and saved.data[i] == source.data[i]
                    and i not in note_range]
            shared = any(i in note_range for i in range(chunk_start, chunk_end))
            if (len(same) == 0 and not shared and len(set(chunk)) >= 4 and chunk in saved.data
                    and chunk not in elsewhere):
                left += len(chunk)
            else:
                left += len(same)
    return size, left


# ---------------------------------------------------------------- readers

def libtiff_reading(path):
    """(outcome, directories, errors, warnings) of sweep_camera_data's
    reading; None when it wrote none."""
    try:
        with open(path, encoding="utf-8", errors="replace") as opened:
            lines = opened.read().splitlines()
    except OSError:
        return None
    directories = int(lines[1].split()[1]) if len(lines) > 1 and lines[1].startswith("directories") else 0
    errors = [line[7:] for line in lines[2:] if line.startswith("error: ")]
    warned = [line[9:] for line in lines[2:] if line.startswith("warning: ")]
    return lines[0] if lines else "?", directories, errors, warned


def imagemagick_reading(path):
    """(pictures, errors, warnings) as ImageMagick's identify reads the file."""
    identify = "/usr/bin/identify" if os.path.exists("/usr/bin/identify") else "identify"
    done = run([identify, path])
    pictures = len(done.stdout.splitlines())
    messages = [line.replace(path, "<file>").split(": ", 1)[-1] for line in done.stderr.splitlines()]
    errors = [line for line in messages if "@ warning/" not in line]
    if done.returncode != 0 and not errors:
        errors.append("identify exited %d" % done.returncode)
    return pictures, errors, [line for line in messages if "@ warning/" in line]


def pil_reading(path):
    """(pictures, errors, warnings) as PIL opens and loads the file and reads
    its EXIF, with its EXIF and GPS directories."""
    try:
        from PIL import Image
    except ImportError:
        return 0, ["PIL is not installed (package python3-pil)"], []
    log = io.StringIO()
    handler = logging.StreamHandler(log)
    handler.setLevel(logging.WARNING)
    logging.getLogger("PIL").addHandler(handler)
    pictures, errors = 0, []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            with Image.open(path) as image:
                pictures = getattr(image, "n_frames", 1)
                image.load()
                exif = image.getexif()
                for directory in (0x8769, 0x8825):
                    exif.get_ifd(directory)
        except Exception as error:  # every failure of the reader is a finding
            errors.append("%s: %s" % (type(error).__name__, error))
    logging.getLogger("PIL").removeHandler(handler)
    said = [str(warning.message) for warning in caught] + log.getvalue().splitlines()
    # PIL reads on past damaged EXIF, saying so: its EXIF did not read.
    errors += [line for line in said if "orrupt" in line]
    return pictures, errors, [line for line in said if "orrupt" not in line]


def readers_check(folder, name, photograph, saved_path):
    """{reader: "opens" or what failed}, and the messages for the details.
    An error the source gives the same reader is not the save's."""
    found, lines = {}, []
    reading = libtiff_reading("%s/%s.libtiff.txt" % (folder, name))
    source_reading = libtiff_reading("%s/%s.source-libtiff.txt" % (folder, name))
    if reading is None:
        found["libtiff"] = "not read"
    else:
        outcome, directories, errors, warned = reading
        new = [e for e in errors if not source_reading or e not in source_reading[2]]
        found["libtiff"] = ("opens" if outcome == "opens" and directories == 1 else
                            "%d directories" % directories if not new else "error")
        lines += ["libtiff error: " + e for e in errors] + ["libtiff warning: " + w for w in warned]
    for reader, read in (("ImageMagick", imagemagick_reading), ("PIL", pil_reading)):
        pictures, errors, warned = read(saved_path)
        source_errors = read(photograph)[1] if photograph.lower().endswith((".tif", ".tiff")) else []
        new = [e for e in errors if e not in source_errors]
        found[reader] = "error" if new else "opens" if pictures == 1 else "%d pictures" % pictures
        lines += ["%s error: %s" % (reader, e) for e in errors]
        lines += ["%s warning: %s" % (reader, w) for w in warned]
    return found, lines


# ---------------------------------------------------------------- the sweep

def check(exiftool, folder, photograph, totals):
    """The line of one photograph and its details; adds to `totals`."""
    name = photograph.rsplit("/", 1)[-1]
    try:
        with open("%s/%s.txt" % (folder, name), encoding="utf-8", errors="replace") as report:
            lines = report.read().splitlines()
    except OSError:
        return None, []
    outcome, said = (lines[0] if lines else "?"), lines[1:]
    totals["files"] += 1
    totals["outcome: " + outcome] += 1
    details = ["warning: " + warning for warning in said]
    if outcome != "saved":
        return "%-52s %s" % (name, outcome), details
    saved_path = "%s/%s.tif" % (folder, name)

    by_exiftool = exiftool_tags(exiftool, [photograph, saved_path])
    kept, changed, lost, changes, keys = compare(by_exiftool.get(photograph, {}), by_exiftool.get(saved_path, {}))
    source, saved = source_block(exiftool, photograph), TiffBlock(open(saved_path, "rb").read())
    e_kept, e_changed, e_lost, e_changes, e_keys = compare(exiv2_tags(photograph, source),
                                                           exiv2_tags(saved_path, saved))
    for key, value in (("kept", kept), ("changed", changed), ("lost", lost)):
        totals["exiftool " + key] += value
    for key, value in (("kept", e_kept), ("changed", e_changed), ("lost", e_lost)):
        totals["exiv2 " + key] += value
    details += ["exiftool " + c for c in changes] + ["exiv2 " + c for c in e_changes]

    # Each value changed or lost is told when a warning names its directory
    # (or the makers' note) as left out, or the whole EXIF as lost.
    untold, e_untold = [k for k in keys if not told_of(k, said)], [k for k in e_keys if not told_of(k, said)]
    totals["exiftool changed or lost without a word"] += len(untold)
    totals["exiv2 changed or lost without a word"] += len(e_untold)
    details += ["without a word: exiftool " + k for k in untold] + ["without a word: exiv2 " + k for k in e_untold]
    told = any(word in warning for warning in said for word in LOSS_WORDS)
    loss = keys or e_keys
    words = ("LOSS WITHOUT A WORD" if untold or e_untold else "loss told" if loss else
             "a word without a loss" if told else "nothing lost")
    totals["saves: " + words.lower()] += 1

    new_warnings = sorted(exiftool_warnings(exiftool, saved_path) - exiftool_warnings(exiftool, photograph))
    major = [w for w in new_warnings if not w.startswith("[minor]")]
    totals["saves with new exiftool warnings"] += bool(major)
    totals["saves with new minor exiftool warnings only"] += bool(new_warnings) and not major
    details += ["new exiftool warning: " + w for w in new_warnings]

    note = note_check(source, saved, said)
    totals["note: " + note] += 1

    readers, reader_lines = readers_check(folder, name, photograph, saved_path)
    for reader, result in readers.items():
        totals["%s: %s" % (reader, "opens" if result == "opens" else "FAILS")] += 1
    details += reader_lines

    size, left = thumbnail_bytes_left(source, saved)
    if size:
        totals["thumbnail: sources with one"] += 1
        totals["thumbnail: saves with bytes left"] += left > 0
        totals["thumbnail: bytes left"] += left
        details.append("thumbnail: %d bytes, %d left in the save" % (size, left))

    line = ("%-52s exiftool %3d/%2d/%2d  exiv2 %3d/%2d/%2d  %-20s warnings+%-2d note %-12s "
            "libtiff %-6s magick %-6s PIL %-6s thumbnail %s"
            % (name, kept, changed, lost, e_kept, e_changed, e_lost, words, len(major), note,
               readers["libtiff"], readers["ImageMagick"], readers["PIL"],
               ("%d left" % left) if size else "-"))
    return line, details


TOTALS_ORDER = [
    "files", "outcome: saved", "outcome: not loaded", "outcome: not saved",
    "exiftool kept", "exiftool changed", "exiftool lost", "exiv2 kept", "exiv2 changed", "exiv2 lost",
    "exiftool changed or lost without a word", "exiv2 changed or lost without a word",
    "saves: loss told", "saves: loss without a word", "saves: a word without a loss", "saves: nothing lost",
    "saves with new exiftool warnings", "saves with new minor exiftool warnings only",
    "note: at offset", "note: named", "note: named, bytes edited", "note: moved", "note: altered",
    "note: lost unnamed", "note: none",
    "libtiff: opens", "libtiff: FAILS", "ImageMagick: opens", "ImageMagick: FAILS", "PIL: opens", "PIL: FAILS",
    "thumbnail: sources with one", "thumbnail: saves with bytes left", "thumbnail: bytes left",
]


def main():
    exiftool, folder, photographs = sys.argv[1], sys.argv[2], sys.argv[3:]
    totals = Counter()
    summary, details = [], []
    print("%-52s exiftool and exiv2 kept/changed/lost; words; new exiftool warnings; makers' note; readers; "
          "thumbnail bytes left" % "file")
    for photograph in photographs:
        line, found = check(exiftool, folder, photograph, totals)
        if line is None:
            continue
        print(line, flush=True)
        summary.append(line)
        name = photograph.rsplit("/", 1)[-1]
        with open("%s/%s.compare.txt" % (folder, name), "w") as written:
            written.write("\n".join([line] + found) + "\n")
        details += [line] + ["    " + f for f in found]
    table = ["%-48s %8d" % (key, totals[key]) for key in TOTALS_ORDER]
    table += ["%-48s %8d" % (key, totals[key]) for key in sorted(totals) if key not in TOTALS_ORDER]
    print()
    print("\n".join(table))
    with open(folder + "/summary.txt", "w") as written:
        written.write("\n".join(summary + [""] + table) + "\n")
    with open(folder + "/details.txt", "w") as written:
        written.write("\n".join(details) + "\n")


if __name__ == "__main__":
    main()
