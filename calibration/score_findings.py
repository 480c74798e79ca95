#!/usr/bin/env python3
"""Scores the map's findings, and the rules peers use, on clean and planted ELF files.

    calibration/score_findings.py clean  KESTREL_CLI PATH...     # every ELF file under the paths
    calibration/score_findings.py planted KESTREL_CLI CORPUS_DIR # the corpus build-findings-corpus.sh wrote

Clean: a file passes when it has no unexpected finding (for a peer rule: when the rule flags nothing). The
files are scored in two parts, by the Debian package that installed each (dpkg's file lists; a file of no
package by its folder under /usr/lib or /usr/bin): "tuned on", packages whose name's CRC-32 is even, where
rules are set, and "held out", the others, where they are only measured.
Planted: a payload is found and located when one unexpected finding (a flagged region, for a peer rule)
judged compressed or random covers at least half of it and is at most twice its size. The peers' rules:
a section above 6.5 bits, a section above 7.0 bits, a section whose byte counts pass the chi-square test
of uniformity (p >= 0.01), and the file's average above 6.677 with a 256-byte block above 7.199 (which
flags files, never a place: it is scored as found only, never as located). Not run by CI.
"""

import glob
import json
import os
import subprocess
import sys
import zlib

import numpy

PEER_RULES = ("section > 6.5", "section > 7.0", "section chi-square p >= 0.01", "file > 6.677, block > 7.199")


def records(kestrel, paths, recursive):
    """kestrel-cli map --json over the paths: (path, record) for ELF files, in order."""
    command = [kestrel, "--json", "--quiet", "map"] + (["-r"] if recursive else []) + list(paths)
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as run:
        for line in run.stdout:
            record = json.loads(line)
            slices = record.get("slices") or []
            if record.get("status") == "ok" and slices and slices[0]["format"].startswith("ELF"):
                yield record["path"], record


def sections(record):
    return [r for s in record["slices"] for r in s["regions"] if r["kind"] == "section" and r["size"] > 0]


def peer_regions(record, rule):
    """The places a section rule flags: (offset, size)."""
    out = []
    for r in sections(record):
        if rule == 0 and r["entropy"] > 6.5 or rule == 1 and r["entropy"] > 7.0:
            out.append((r["offset"], r["size"]))
        elif rule == 2 and r["size"] >= 256 and r.get("statistics", {}).get("chi_square_p", 0.0) >= 0.01:
            out.append((r["offset"], r["size"]))
    return out


def block_rule(path, record):
    """The whole file above 6.677 bits with some aligned 256-byte block above 7.199."""
    if record["entropy"] <= 6.677:
        return False
    blocks = numpy.fromfile(path, dtype=numpy.uint8)
    blocks = blocks[: len(blocks) // 256 * 256].reshape(-1, 256).astype(numpy.int64)
    rows = numpy.repeat(numpy.arange(len(blocks)), 256)
    counts = numpy.bincount(rows * 256 + blocks.ravel(), minlength=len(blocks) * 256).reshape(-1, 256)
    p = counts / 256.0
    with numpy.errstate(divide="ignore", invalid="ignore"):
        h = -numpy.nansum(numpy.where(p > 0, p * numpy.log2(p), 0.0), axis=1)
    return bool((h > 7.199).any())


def unexpected(record):
    return [(f["offset"], f["size"]) for f in record.get("findings", []) if not f["expected"]]


def locates(places, offset, size):
    for begin, length in places:
        covered = max(0, min(begin + length, offset + size) - max(begin, offset))
        if covered * 2 >= size and length <= 2 * size:
            return True
    return False


def packages():
    """path -> the Debian package that installed it, from dpkg's file lists (merged /usr paths too)."""
    owner = {}
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        name = os.path.basename(listing)[: -len(".list")].split(":")[0]
        with open(listing, errors="replace") as f:
            for line in f:
                path = line.rstrip("\n")
                owner[path] = name
                if path.startswith(("/lib/", "/bin/", "/sbin/", "/lib64/")):
                    owner["/usr" + path] = name
    return owner


def part(path, owner):
    package = owner.get(path) or owner.get(os.path.realpath(path))
    if package is None:
        folders = path.split("/")
        package = "/".join(folders[:4])
    return "tuned on" if zlib.crc32(package.encode()) % 2 == 0 else "held out"


def clean(kestrel, paths):
    owner = packages()
    files = {}
    flagged = {}
    exceptions = []
    for path, record in records(kestrel, paths, True):
        where = part(path, owner)
        files[where] = files.get(where, 0) + 1
        counts = flagged.setdefault(where, [0] * (1 + len(PEER_RULES)))
        mine = unexpected(record)
        if mine:
            counts[0] += 1
            f = next(f for f in record["findings"] if not f["expected"])
            exceptions.append(f"{where}: {path}: {f['why']}")
        for rule in range(3):
            counts[1 + rule] += bool(peer_regions(record, rule))
        counts[4] += block_rule(path, record)
    parts = sorted(files, reverse=True)
    print(" and ".join(f"{files[p]} ELF files {p}" for p in parts))
    print("| rule | " + " | ".join(f"{p}: flagged | clean" for p in parts) + " |")
    print("|---|" + "---:|---:|" * len(parts))
    for i, name in enumerate(("kestrel findings",) + PEER_RULES):
        cells = [f"{flagged[p][i]} | {100.0 * (files[p] - flagged[p][i]) / files[p]:.2f}%" for p in parts]
        print(f"| {name} | " + " | ".join(cells) + " |")
    print("\nexceptions:")
    for line in sorted(exceptions):
        print("  " + line)


def planted(kestrel, corpus):
    manifest = {}
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        for line in f:
            name, placement, kind, size, offset = line.split()
            manifest[os.path.join(corpus, name)] = (placement, kind, int(size), int(offset))
    rows = {}
    misses = []
    for path, record in records(kestrel, sorted(manifest), False):
        placement, kind, size, offset = manifest[path]
        scores = [locates(unexpected(record), offset, size)]
        scores += [locates(peer_regions(record, rule), offset, size) for rule in range(3)]
        scores.append(block_rule(path, record))
        for key in ((placement, "all"), ("all", kind), ("all", "all")):
            row = rows.setdefault(key, [0] * (1 + len(scores)))
            row[0] += 1
            for i, score in enumerate(scores):
                row[1 + i] += score
        if not scores[0]:
            misses.append(f"{os.path.basename(path)}: {placement} {kind} {size} at {offset}")
    print("| planted | files | kestrel findings | " + " | ".join(PEER_RULES) + " (found only) |")
    print("|---|---:|---:|" + "---:|" * len(PEER_RULES))
    for key in sorted(rows):
        row = rows[key]
        cells = [f"{100.0 * hits / row[0]:.1f}%" for hits in row[1:]]
        print(f"| {key[0]} / {key[1]} | {row[0]} | " + " | ".join(cells) + " |")
    print("\nmissed by the findings:")
    for line in misses:
        print("  " + line)


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("clean", "planted"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "clean":
        clean(sys.argv[2], sys.argv[3:])
    else:
        planted(sys.argv[2], sys.argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main())
