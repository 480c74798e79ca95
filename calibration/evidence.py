#!/usr/bin/env python3
"""How many bytes a block needs before high entropy is evidence: the false-alarm rate by length.

Cuts the code, text and table sections of clean ELF files into blocks of each length and counts the blocks
whose entropy lies in the high-entropy band (within max(0.5 bits, 4 sd) of random bytes of that length, the
band the verdicts use). The evidence threshold is the shortest length from which that rate stays at or below
0.1 % at every longer length, for code, text and tables each. Run on one set of files to choose it and on another to check it:

    PYTHONPATH=build/python calibration/evidence.py --set /usr/bin --every 3
    PYTHONPATH=build/python calibration/evidence.py --set /usr/lib/x86_64-linux-gnu --every 3

A file is clean when it is an ELF file with no compressed section (SHF_COMPRESSED, .zdebug*,
.gnu_debugdata) and no aligned 4 KiB block above 7.5 bits. Sections meant to look random (hash tables,
build ids) are left out. Not run by CI: a run reads a few hundred files.
"""

import argparse
import os
import subprocess
import sys

import kestrel

LENGTHS = [16, 32, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 8192]
WINDOWS_PER_SECTION = 24
EXPECTED = (".gnu.hash", ".hash", ".note.gnu.build-id", ".gnu_debugdata")
CODE = (".text", ".init", ".fini", ".plt", ".plt.got", ".plt.sec")
TEXT = (".rodata", ".interp", ".dynstr", ".strtab", ".shstrtab", ".comment", ".gnu.version_r")


def elf_files(root, every):
    paths = []
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        paths.append(path)
            except OSError:
                pass
    paths.sort()
    return paths[::every]


def compressed_flags(path):
    out = subprocess.run(["readelf", "-SW", path], capture_output=True, text=True).stdout
    # The flags column holds C for SHF_COMPRESSED.
    return any(" C " in line or line.rstrip().endswith("C") for line in out.splitlines() if "] ." in line)


def clean(path, data, sections):
    if any(s["name"].startswith(".zdebug") or s["name"] == ".gnu_debugdata" for s in sections):
        return False
    for at in range(0, len(data) - 4095, 4096):
        if kestrel.entropy(data[at : at + 4096]) > 7.5:
            return False
    return not compressed_flags(path)


def kind_of(name):
    if name in CODE:
        return "code"
    if name in TEXT:
        return "text"
    return "table"


def high(block):
    s = kestrel.statistics(block)["statistics"]
    band = max(0.5, 4.0 * s["random_entropy_sd"])
    return kestrel.entropy(block) >= s["expected_random_entropy"] - band


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--set", required=True, help="folder whose ELF files are read")
    parser.add_argument("--every", type=int, default=1, help="take every Nth ELF file in name order")
    parser.add_argument("--rate", type=float, default=0.001, help="the false-alarm rate to reach")
    args = parser.parse_args()

    blocks = {(k, n): 0 for k in ("code", "text", "table") for n in LENGTHS}
    alarms = dict(blocks)
    files = used = 0
    for path in elf_files(args.set, args.every):
        files += 1
        try:
            record = kestrel.map(path)
            with open(path, "rb") as f:
                data = f.read()
        except (kestrel.Error, OSError):
            continue
        sections = [r for sl in record["slices"] for r in sl["regions"] if r["kind"] == "section"]
        if not clean(path, data, sections):
            continue
        used += 1
        for s in sections:
            if s["name"] in EXPECTED or s["size"] < LENGTHS[0]:
                continue
            body = data[s["offset"] : s["offset"] + s["size"]]
            kind = kind_of(s["name"])
            for n in LENGTHS:
                count = len(body) // n
                if count == 0:
                    break
                step = max(1, count // WINDOWS_PER_SECTION)
                for i in range(0, count, step)[:WINDOWS_PER_SECTION]:
                    blocks[(kind, n)] += 1
                    alarms[(kind, n)] += high(body[i * n : (i + 1) * n])

    print(f"{args.set}: {used} clean ELF files of {files} read")
    print("| bytes | code blocks | code alarms | text blocks | text alarms | table blocks | table alarms | all |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    rates = {}
    for n in LENGTHS:
        cells = []
        total = hits = 0
        for k in ("code", "text", "table"):
            b, a = blocks[(k, n)], alarms[(k, n)]
            total += b
            hits += a
            cells += [str(b), f"{100.0 * a / b:.2f}%" if b else "-"]
        rates[n] = hits / total if total else 0.0
        print(f"| {n} | " + " | ".join(cells) + f" | {100.0 * rates[n]:.2f}% |")
    # Each kind on its own: a mix with more code would otherwise hide the text's alarms.
    threshold = None
    for n in reversed(LENGTHS):
        worst = max(alarms[(k, n)] / blocks[(k, n)] for k in ("code", "text", "table") if blocks[(k, n)])
        if worst > args.rate:
            break
        threshold = n
    print(f"shortest length from which each kind's rate is at most {100.0 * args.rate:.1f}%: {threshold}")


if __name__ == "__main__":
    sys.exit(main())
