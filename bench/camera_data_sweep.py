#!/usr/bin/env python3
"""Compares the makers'-note values of camera files with those of their saves,
with exiftool and with exiv2, outside the tests (neither tool is in CI).

    camera_data_sweep.py --resave build/bench/resave_photograph \
        --exiftool "perl /path/to/exiftool" --out /tmp/sweep file.jpg ...

Each file is loaded and saved by resave_photograph. A value is kept when the
save reads as the source did, changed when it reads otherwise, lost when the
save has no such tag. Prints one line per file and the totals; the save's
warnings and exiftool's are listed with each file.
"""

import argparse
import collections
import json
import os
import shlex
import subprocess
import sys

# Exiv2's groups that are not a makers' note's.
EXIV2_NOT_NOTE = {"Image", "Photo", "GPSInfo", "Iop", "Thumbnail", "MakerNote", "Image2", "Image3",
                  "SubImage1", "SubImage2", "SubImage3", "SubImage4"}


def exiftool_notes(exiftool, paths):
    out = subprocess.run(shlex.split(exiftool) + ["-j", "-G0:1", "-n", "-u", "-q", "-q"] + paths,
                         capture_output=True, text=True).stdout
    result = {}
    for record in json.loads(out or "[]"):
        notes = {k: v for k, v in record.items() if k.startswith("MakerNotes:")}
        warning = record.get("ExifTool:Warning", "")
        result[record["SourceFile"]] = (notes, warning)
    return result


def exiv2_notes(path):
    out = subprocess.run(["exiv2", "-pv", path], capture_output=True, text=True, errors="replace").stdout
    notes = {}
    seen = collections.Counter()
    for line in out.splitlines():
        parts = line.split(None, 5)
        if len(parts) < 5 or parts[1] in EXIV2_NOT_NOTE:
            continue
        # Olympus sub-directories that Exiv2 reads as plain bytes: their
        # offsets move with the note; exiftool compares their values.
        if parts[1] == "Olympus" and parts[3] == "Undefined" and 0x2010 <= int(parts[0], 16) <= 0x5000:
            continue
        key = parts[1] + "." + parts[2]
        seen[key] += 1
        notes[key + "#" + str(seen[key])] = " ".join(parts[3:])
    return notes


def compare(before, after):
    kept = sum(1 for k, v in before.items() if k in after and after[k] == v)
    lost = sum(1 for k in before if k not in after)
    return kept, len(before) - kept - lost, lost


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--resave", required=True)
    parser.add_argument("--exiftool", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    saves = [os.path.join(args.out, "%03d-%s.tif" % (i, os.path.basename(f))) for i, f in enumerate(args.files)]
    pairs = [p for pair in zip(args.files, saves) for p in pair]
    log = subprocess.run([args.resave] + pairs, capture_output=True, text=True).stdout
    warnings = collections.defaultdict(list)
    current = None
    for line in log.splitlines():
        if line.startswith("source: "):
            current = line[len("source: "):]
        elif current and not line.startswith("log: "):
            warnings[current].append(line)
    saved = [s for s in saves if os.path.exists(s)]
    tool = exiftool_notes(args.exiftool, list(args.files) + saved)
    totals = collections.Counter()
    for source, save in zip(args.files, saves):
        src_notes, _ = tool.get(source, ({}, ""))
        if not src_notes:
            continue
        totals["files"] += 1
        dst_notes, dst_warning = tool.get(save, ({}, "not saved"))
        et = compare(src_notes, dst_notes)
        ev = compare(exiv2_notes(source), exiv2_notes(save) if os.path.exists(save) else {})
        for name, figures in (("exiftool", et), ("exiv2", ev)):
            for word, n in zip(("kept", "changed", "lost"), figures):
                totals[name + " " + word] += n
        if et[1] or et[2] or ev[1] or ev[2]:
            totals["files with a value changed or lost"] += 1
        print("%s: exiftool kept/changed/lost %d/%d/%d, exiv2 %d/%d/%d%s%s" % (
            os.path.basename(source), *et, *ev,
            "; exiftool on the save: " + dst_warning if dst_warning else "",
            "".join("\n    " + w for w in warnings.get(source, []))))
    print("totals:", ", ".join("%s %d" % item for item in sorted(totals.items())))


if __name__ == "__main__":
    sys.exit(main())
