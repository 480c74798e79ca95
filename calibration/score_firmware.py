#!/usr/bin/env python3
"""Scores kestrel-cli's map of a firmware-like corpus (calibration/build-firmware-corpus.sh) and holds its
embedded regions against binwalk's signature scan of the same images.

For each image DIR/NAME.bin with its DIR/NAME.layout:
  (a) every byte in a region: the share of each map's bytes (the image's and every nested one) that lie in a
      region, and in one other than a gap; the programs of each root (the layout's "root" lines) mapped as
      ELF files, with their machine;
  (b) recall against binwalk: each binwalk hit at the offset of a structure the layout names is a real one,
      found when the map has an embedded region at that offset in the image (at any depth whose offsets are
      the image's); every other binwalk hit is a false one, explained with the region of the map it lies in;
      each real hit Kestrel lacks is listed, and so is each structure of the layout binwalk does not report.
  Both tools run one after the other on each image; their times are summed.

Usage: score_firmware.py DIR [--kestrel PATH] [--binwalk PATH] [--json OUT]
"""

import argparse
import csv
import json
import os
import subprocess
import sys
import tempfile
import time

NAMED_BY_NO_SIGNATURE = {"code", "padding", "signature"}


def read_layout(path):
    """Lines "part|inside OFFSET SIZE FORMAT" as (level, offset, size, format); lines "root OFFSET COUNT" as
    {offset: count}."""
    parts, roots = [], {}
    with open(path) as layout:
        for line in layout:
            fields = line.rstrip("\n").split(" ", 3)
            if fields[0] == "root":
                roots[int(fields[1])] = int(fields[2])
            else:
                parts.append((fields[0], int(fields[1]), int(fields[2]), fields[3]))
    return parts, roots


def binwalk_hits(binwalk, image):
    """binwalk's signature scan as (offset, description)."""
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "scan.csv")
        subprocess.run([binwalk, "-q", "--csv", "-f", log, image], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=scratch)
        hits = []
        with open(log, newline="") as rows:
            for row in csv.reader(rows):
                if len(row) < 3 or not row[0].isdigit():
                    continue
                hits.append((int(row[0]), row[2]))
        return hits


def kestrel_map(kestrel, image):
    run = subprocess.run([kestrel, "--json", "-q", "map", image], check=True, capture_output=True)
    return json.loads(run.stdout)


def union(spans):
    covered, reach = 0, 0
    for start, end in sorted(spans):
        start = max(start, reach)
        if end > start:
            covered += end - start
            reach = end
    return covered


def coverage(record):
    """A map's bytes: the share in any region, the share in a region that is not a gap, and the bytes of
    gaps whose verdict is not padding (empty regions claim none)."""
    size = record.get("size") or 0
    spans, solid, loose = [], [], 0
    for piece in record.get("slices", []):
        for region in piece["regions"]:
            if region["size"] == 0:
                continue
            span = (region["offset"], region["offset"] + region["size"])
            spans.append(span)
            if region["kind"] != "gap":
                solid.append(span)
            elif region.get("verdict") != "padding":
                loose += region["size"]
    if size == 0:
        return 1.0, 1.0, 0
    return min(union(spans), size) / size, min(union(solid), size) / size, loose


def walk(record, at, depth, where, out):
    """Every map below record: (depth, where, its share, its record); embedded regions at image offsets."""
    out["maps"].append((depth, where, coverage(record), record))
    for piece in record.get("slices", []):
        for region in piece["regions"]:
            if at is not None and region["size"] > 0:
                label = f"{region['kind']} {region['name'] or region.get('format') or ''}".rstrip()
                out["regions"].append((at + region["offset"], at + region["offset"] + region["size"],
                                       f"{where} > {label}"))
            if region["kind"] != "embedded":
                continue
            name = region.get("format") or region["name"]
            if at is not None:
                out["embedded"].setdefault(at + region["offset"], []).append((name, depth, region))
            inner = region.get("map")
            if inner is None:
                continue
            # A decoded map's offsets are those of the decoded bytes, no longer the image's.
            inner_at = at + region["offset"] if at is not None and inner.get("offsets") == "embedded" else None
            walk(inner, inner_at, depth + 1, where + " > " + (region["name"] or name), out)


def programs_below(region):
    """The archive and file system entries below a region, at any depth, whose own map is an ELF file:
    (name, format, machine); and the warnings of the maps below it."""
    programs, warnings = [], []

    def visit(rec):
        warnings.extend(rec.get("warnings", []))
        for piece in rec.get("slices", []):
            for inner in piece["regions"]:
                below = inner.get("map")
                if below is None:
                    continue
                slices = below.get("slices") or [{}]
                if " entry" in (inner.get("detail") or "") and (slices[0].get("format") or "").startswith("ELF"):
                    programs.append((inner["name"], slices[0].get("format"), slices[0].get("machine")))
                visit(below)

    if region.get("map") is not None:
        visit(region["map"])
    return programs, warnings


def why_false(description):
    if description.startswith(("Unix path", "Copyright string")):
        return "a string binwalk notes, not a structure"
    return "a magic with fields that pass binwalk's checks, in bytes the layout put no such structure in"


def innermost(regions, offset):
    """The smallest region of the map (in the image's offsets) that holds the offset."""
    holding = [r for r in regions if r[0] <= offset < r[1]]
    return min(holding, key=lambda r: r[1] - r[0])[2] if holding else "no region"


def score(directory, kestrel, binwalk):
    images = sorted(name[:-4] for name in os.listdir(directory) if name.endswith(".bin"))
    totals = {"real": 0, "found": 0, "false": 0, "truth": 0, "truth_found": 0, "truth_binwalk": 0,
              "maps": 0, "tiled": 0, "full": 0, "loose": 0, "elves": 0, "elves_expected": 0,
              "kestrel_seconds": 0.0, "binwalk_seconds": 0.0}
    report = []
    for name in images:
        image = os.path.join(directory, name + ".bin")
        layout, roots = read_layout(os.path.join(directory, name + ".layout"))
        started = time.monotonic()
        record = kestrel_map(kestrel, image)
        totals["kestrel_seconds"] += time.monotonic() - started
        seen = {"maps": [], "embedded": {}, "regions": []}
        walk(record, 0, 0, name, seen)
        started = time.monotonic()
        hits = binwalk_hits(binwalk, image)
        totals["binwalk_seconds"] += time.monotonic() - started
        truth = {offset: fmt for _, offset, _, fmt in layout if fmt not in NAMED_BY_NO_SIGNATURE}
        lines = [f"== {name}: {os.path.getsize(image)} bytes, {len(layout)} parts"]

        # (a) Every byte in a region, at every level.
        maps = seen["maps"]
        totals["maps"] += len(maps)
        totals["tiled"] += sum(c[0] == 1.0 for _, _, c, _ in maps)
        totals["full"] += sum(c[1] == 1.0 for _, _, c, _ in maps)
        totals["loose"] += sum(c[2] for _, _, c, _ in maps)
        top = maps[0][2]
        lines.append(f"  image: {top[0]:.4%} of its bytes in a region, {top[1]:.4%} in one not a gap; "
                     f"{len(maps)} maps, {sum(c[0] == 1.0 for _, _, c, _ in maps)} wholly in regions, "
                     f"{sum(c[1] == 1.0 for _, _, c, _ in maps)} with no gap")
        for depth, where, share, _ in maps:
            if share[1] < 1.0:
                lines.append(f"    depth {depth} {where}: {share[0]:.2%} in regions, {share[1]:.2%} not in a gap, "
                             f"{share[2]} bytes of gaps not padding")
        for offset, expected in sorted(roots.items()):
            regions = sorted(seen["embedded"].get(offset, []), key=lambda item: item[1])
            elves, warnings = programs_below(regions[0][2]) if regions else ([], ["no embedded region here"])
            aarch64 = [e for e in elves if e[2] == "AArch64"]
            totals["elves"] += len(aarch64)
            totals["elves_expected"] += expected
            label = regions[0][0] if regions else "nothing"
            lines.append(f"  root at {offset} ({label}): {len(aarch64)} of {expected} programs mapped as AArch64 "
                         "ELF: " + ", ".join(f"{n} ({f} {m})" for n, f, m in elves))
            for warning in sorted(set(warnings)):
                lines.append(f"    warning: {warning}")

        # (b) binwalk's hits against the layout and the map.
        binwalk_offsets = set()
        for offset, description in hits:
            binwalk_offsets.add(offset)
            kestrel_names = [n for n, _, _ in seen["embedded"].get(offset, [])]
            if offset in truth:
                totals["real"] += 1
                if kestrel_names:
                    totals["found"] += 1
                    agrees = "" if truth[offset] in kestrel_names else f" (named {kestrel_names})"
                    lines.append(f"  found   {offset:>8} {truth[offset]}{agrees}")
                else:
                    lines.append(f"  MISSED  {offset:>8} {truth[offset]}: binwalk {description[:70]!r}")
            else:
                totals["false"] += 1
                lines.append(f"  false   {offset:>8} binwalk {description[:70]!r}: {why_false(description)}"
                             f"{'; Kestrel too: ' + str(kestrel_names) if kestrel_names else ''}")
                lines.append(f"          in {innermost(seen['regions'], offset)}")
        # The layout's structures binwalk did not report, and whether Kestrel did.
        for offset, fmt in sorted(truth.items()):
            totals["truth"] += 1
            found = offset in seen["embedded"]
            totals["truth_found"] += found
            totals["truth_binwalk"] += offset in binwalk_offsets
            if offset not in binwalk_offsets:
                lines.append(f"  {'found' if found else 'MISSED':7} {offset:>8} {fmt}, which binwalk did not report")
        report.append("\n".join(lines))
    summary = (
        f"== all {len(images)} images\n"
        f"  maps wholly in regions: {totals['tiled']} of {totals['maps']}; with no gap: {totals['full']}; "
        f"bytes of gaps not padding: {totals['loose']}\n"
        f"  root programs mapped as AArch64 ELF: {totals['elves']} of {totals['elves_expected']}\n"
        f"  binwalk hits: {totals['real'] + totals['false']}, real {totals['real']}, false {totals['false']}\n"
        f"  real binwalk hits Kestrel finds at the same offset: {totals['found']} of {totals['real']}\n"
        f"  the layout's structures found: Kestrel {totals['truth_found']} of {totals['truth']}, "
        f"binwalk {totals['truth_binwalk']} of {totals['truth']}\n"
        f"  time, one after the other in this run: kestrel-cli map {totals['kestrel_seconds']:.2f} s, binwalk "
        f"{totals['binwalk_seconds']:.2f} s (ratio {totals['kestrel_seconds'] / totals['binwalk_seconds']:.2f})")
    return "\n".join(report) + "\n" + summary, totals


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--kestrel", default="build/cli/kestrel-cli")
    parser.add_argument("--binwalk", default="binwalk")
    parser.add_argument("--json", help="write the totals to this file")
    args = parser.parse_args()
    text, totals = score(args.dir, args.kestrel, args.binwalk)
    print(text)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(totals, out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
