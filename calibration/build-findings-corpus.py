#!/usr/bin/env python3
"""Builds the planted corpus that scores the map's findings: clean system programs with payloads planted.

    calibration/build-findings-corpus.py DIR [--programs N] [--from FOLDER] [--source PATH...]

The programs: ELF files in FOLDER (default /usr/bin; regular files, not links, at most 3 MiB), in name
order, with a
.text of at least 128 KiB and a .rodata of at least 32 KiB, that are clean by the rule the evidence measure uses (no
compressed section, no aligned 4 KiB block above 7.5 bits); every k-th of them, so that N are taken
(default 25). Payloads: random bytes (openssl rand), AES-256-CTR of real bytes (openssl enc), and xz -6,
gzip -6 and zstd -3 output of real bytes (each cut to its size), of 4, 16, 64 and 256 KiB; the real bytes
are the files of --source (default: the licences, libc, libstdc++ and libcrypto).
Placements: appended; written over the middle of .rodata (or .data, whichever is longer); written over the
middle of .text; added as a new section (objcopy --add-section; readelf then says where it lies). A
payload larger than half the section it is written over takes the largest size that fits; none under
4 KiB. Every program gets every placement and kind once, the sizes in turn, so each size is planted alike.
DIR/manifest.tsv lists each file: name, placement, kind, size, offset. Uses binutils, openssl, xz, gzip and
zstd (scripts/packages.txt); not run by CI.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

SIZES = [4096, 16384, 65536, 262144]
KINDS = ["random", "aes", "xz", "gzip", "zstd"]
PLACEMENTS = ["append", "data", "text", "section"]
DEFAULT_SOURCE = ["/usr/share/common-licenses", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                  "/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/lib/x86_64-linux-gnu/libcrypto.so.3"]
COMPRESSORS = {"xz": ["xz", "-6", "-c"], "gzip": ["gzip", "-6", "-c"], "zstd": ["zstd", "-q", "-3", "-c"]}


def sections(path):
    """name -> (offset, size, flags) from readelf."""
    out = subprocess.run(["readelf", "-SW", path], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+\S+\s+(\S*)", line)
        if m:
            found[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16), m.group(4))
    return found


def entropy(block):
    import math

    counts = [0] * 256
    for b in block:
        counts[b] += 1
    n = len(block)
    return -sum(c / n * math.log2(c / n) for c in counts if c)


def clean(path, secs):
    if any("C" in flags or name.startswith(".zdebug") or name == ".gnu_debugdata" for name, (_, _, flags) in secs.items()):
        return False
    with open(path, "rb") as f:
        data = f.read()
    return all(entropy(data[at : at + 4096]) <= 7.5 for at in range(0, len(data) - 4095, 4096))


def programs(folder, count):
    candidates = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            if f.read(4) != b"\x7fELF":
                continue
        secs = sections(path)
        if os.path.getsize(path) <= 3 << 20 and secs.get(".text", (0, 0, ""))[1] >= 131072 and secs.get(".rodata", (0, 0, ""))[1] >= 32768:
            candidates.append((path, secs))
    step = max(1, len(candidates) // count)
    chosen = []
    for path, secs in candidates[::step]:
        if len(chosen) < count and clean(path, secs):
            chosen.append((path, secs))
    return chosen


def source_bytes(paths):
    """Real text and code to compress or encrypt: the files, and the files of the folders, in order."""
    data = b""
    for path in paths:
        names = [os.path.join(path, n) for n in sorted(os.listdir(path))] if os.path.isdir(path) else [path]
        for name in names:
            if os.path.isfile(name):
                with open(os.path.realpath(name), "rb") as f:
                    data += f.read()
    return data


def payload(kind, size, seed, source):
    if kind == "random":
        return subprocess.run(["openssl", "rand", str(size)], capture_output=True, check=True).stdout
    start = (seed * 65536) % max(1, len(source) - 16 * size)
    if kind == "aes":
        key = f"{seed:064x}"
        iv = f"{seed + 1:032x}"
        plain = source[start : start + size]
        return subprocess.run(["openssl", "enc", "-aes-256-ctr", "-K", key, "-iv", iv], input=plain,
                              capture_output=True, check=True).stdout[:size]
    for factor in (4, 8, 16, 64, 0):
        plain = source[start : start + factor * size] if factor else source
        out = subprocess.run(COMPRESSORS[kind], input=plain, capture_output=True, check=True).stdout
        if len(out) >= size:
            return out[:size]
    raise RuntimeError(f"{kind} output of {size} bytes needs more input")


def fitting(size, section_size):
    fits = [s for s in SIZES if s <= size and 2 * s <= section_size]
    return max(fits) if fits else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--programs", type=int, default=25)
    parser.add_argument("--from", dest="folder", default="/usr/bin", help="where the programs are taken from")
    parser.add_argument("--source", nargs="+", default=DEFAULT_SOURCE, help="what payloads are made of")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    source = source_bytes(args.source)
    chosen = programs(args.folder, args.programs)
    rows = []
    seed = 0
    for p, (path, secs) in enumerate(chosen):
        base = os.path.basename(path)
        data_name = max((n for n in (".rodata", ".data") if n in secs), key=lambda n: secs[n][1])
        for k, kind in enumerate(KINDS):
            for placement in PLACEMENTS:
                seed += 1
                size = SIZES[(p + k + PLACEMENTS.index(placement)) % len(SIZES)]
                if placement in ("data", "text"):
                    offset, length, _ = secs[data_name if placement == "data" else ".text"]
                    size = fitting(size, length)
                    if size is None:
                        continue
                    at = offset + (length - size) // 2
                bytes_ = payload(kind, size, seed, source)
                name = f"{base}.{placement}.{kind}.{size}"
                out = os.path.join(args.dir, name)
                shutil.copyfile(path, out)
                if placement == "append":
                    at = os.path.getsize(out)
                    with open(out, "ab") as f:
                        f.write(bytes_)
                elif placement in ("data", "text"):
                    with open(out, "r+b") as f:
                        f.seek(at)
                        f.write(bytes_)
                else:
                    blob = out + ".payload"
                    with open(blob, "wb") as f:
                        f.write(bytes_)
                    subprocess.run(["objcopy", "--add-section", f".payload={blob}", out], check=True)
                    os.remove(blob)
                    at = sections(out)[".payload"][0]
                rows.append(f"{name}\t{placement}\t{kind}\t{size}\t{at}\n")
    with open(os.path.join(args.dir, "manifest.tsv"), "w") as f:
        f.writelines(rows)
    print(f"{len(rows)} planted files from {len(chosen)} programs in {args.dir}")
    for path, _ in chosen:
        print("  " + path)


if __name__ == "__main__":
    sys.exit(main())
