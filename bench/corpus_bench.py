#!/usr/bin/python3
"""Throughput of kestrel-cli map over a corpus, beside peers doing the same work per file.

    bench/corpus_bench.py [--cli build/cli/kestrel-cli] [--repeat 5] [--roots /usr/lib /usr/bin]

Corpora, found on this machine (regular files only, links not followed):
  elf    every ELF file under the roots;
  small  the ELF files of at most 256 KiB among them (the many small files of a package tree);
  pe     every PE file under /usr (the cross compilers' DLLs);
  tree   the roots themselves, walked by kestrel-cli map -r (every file, ELF or not).

Cases, each run as a whole process with the corpus in the page cache, in interleaved rounds so that every case
meets the same load: kestrel-cli map --json with --jobs 1 and with every core; readelf -S -W (parsing the
section headers only); ent (the classic randomness test) started once per file, as a shell loop would;
python3-pyelftools and python3-pefile computing every section's entropy, in pure Python and with numpy;
and, for one large file (the largest ELF, or --large FILE), kestrel-cli map with one job and with every core
against a plain read of the file (dd, 1 MiB blocks). Prints the median, minimum and
maximum seconds, files per second, and each ratio taken round by round. Not run by CI: the figures mean
something only on a quiet machine.
"""

import argparse
import os
import statistics
import stat
import subprocess
import sys
import time

SMALL = 256 * 1024
ARGUMENTS_PER_PROCESS = 512 * 1024  # bytes of paths on one command line

# The section entropies of every ELF file of a list, the way an analyst writes it with pyelftools; the same
# formula pefile's get_entropy uses.
PYELFTOOLS = r"""
import collections, math, sys
from elftools.elf.elffile import ELFFile

def entropy(data):
    if not data:
        return 0.0
    n = len(data)
    return -sum(c / n * math.log2(c / n) for c in collections.Counter(data).values())

for path in open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().splitlines():
    with open(path, "rb") as f:
        for section in ELFFile(f).iter_sections():
            if section["sh_type"] != "SHT_NOBITS":
                entropy(section.data())
"""

# The same with numpy counting the bytes, the way a script that cares for speed writes it.
PYELFTOOLS_NUMPY = r"""
import sys
import numpy
from elftools.elf.elffile import ELFFile

def entropy(data):
    if not data:
        return 0.0
    p = numpy.bincount(numpy.frombuffer(data, dtype=numpy.uint8), minlength=256) / len(data)
    p = p[p > 0]
    return float(-(p * numpy.log2(p)).sum())

for path in open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().splitlines():
    with open(path, "rb") as f:
        for section in ELFFile(f).iter_sections():
            if section["sh_type"] != "SHT_NOBITS":
                entropy(section.data())
"""

PEFILE_NUMPY = r"""
import sys
import numpy
import pefile

def entropy(data):
    if not data:
        return 0.0
    p = numpy.bincount(numpy.frombuffer(data, dtype=numpy.uint8), minlength=256) / len(data)
    p = p[p > 0]
    return float(-(p * numpy.log2(p)).sum())

for path in open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().splitlines():
    pe = pefile.PE(path, fast_load=True)
    for section in pe.sections:
        entropy(section.get_data())
    pe.close()
"""

PEFILE = r"""
import sys
import pefile

for path in open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().splitlines():
    pe = pefile.PE(path, fast_load=True)
    for section in pe.sections:
        section.get_entropy()
    pe.close()
"""


def magic_files(roots):
    """Every regular file under the roots, with its size and first 64 bytes' verdict (ELF, PE or neither)."""
    found = []
    for root in roots:
        for folder, folders, files in os.walk(root):
            folders.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                try:
                    info = os.lstat(path)
                    if not stat.S_ISREG(info.st_mode):
                        continue
                    with open(path, "rb") as f:
                        head = f.read(0x1000)
                except OSError:
                    continue
                kind = None
                if head[:4] == b"\x7fELF":
                    kind = "elf"
                elif head[:2] == b"MZ" and len(head) >= 0x40:
                    at = int.from_bytes(head[0x3C:0x40], "little")
                    if head[at:at + 4] == b"PE\0\0":
                        kind = "pe"
                found.append((path, info.st_size, kind))
    return found


def chunks(paths):
    chunk, size = [], 0
    for path in paths:
        if chunk and size + len(path) + 1 > ARGUMENTS_PER_PROCESS:
            yield chunk
            chunk, size = [], 0
        chunk.append(path)
        size += len(path) + 1
    if chunk:
        yield chunk


def warm(paths):
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass


class Case:
    def __init__(self, name, files, commands):
        self.name, self.files, self.commands, self.seconds = name, files, commands, []

    def run(self):
        start = time.perf_counter()
        for command in self.commands:
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if done.returncode not in (0, 8):
                sys.exit(f"{self.name}: {command[0]} failed ({done.returncode}): {done.stderr[-400:]!r}")
        self.seconds.append(time.perf_counter() - start)


def spread(values, unit=""):
    return f"{statistics.median(values):.3f}{unit} ({min(values):.3f} to {max(values):.3f})"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=os.path.join(here, "..", "build", "cli", "kestrel-cli"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--roots", nargs="+", default=["/usr/lib", "/usr/bin"])
    parser.add_argument("--pe-roots", nargs="+", default=["/usr"])
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--scratch", default="/tmp", help="where the path lists are written")
    parser.add_argument("--large", help="the large file (default: the largest ELF file under the roots)")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)

    found = magic_files(args.roots)
    elf = [(p, s) for p, s, k in found if k == "elf"]
    small = [(p, s) for p, s in elf if s <= SMALL]
    pe = [(p, s) for p, s, k in magic_files(args.pe_roots) if k == "pe"]
    largest = max(elf, key=lambda item: item[1])
    if args.large:
        largest = (args.large, os.path.getsize(args.large))
    print(f"elf: {len(elf)} files, {sum(s for _, s in elf) / 2**20:.0f} MiB; small: {len(small)} files, "
          f"{sum(s for _, s in small) / 2**20:.0f} MiB; pe: {len(pe)} files, "
          f"{sum(s for _, s in pe) / 2**20:.0f} MiB; tree: {len(found)} files; "
          f"largest: {largest[0]}, {largest[1] / 2**20:.0f} MiB; jobs: {args.jobs}")
    warm(p for p, _, _ in found)
    warm(p for p, _ in pe)
    warm([largest[0]])

    def listed(name, files):
        path = os.path.join(args.scratch, f"kestrel-corpus-{name}.txt")
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as out:
            out.write("".join(p + "\n" for p, _ in files))
        return path

    def kestrel(files, jobs):
        return [[cli, "--json", "--quiet", "--jobs", str(jobs), "map", *chunk]
                for chunk in chunks([p for p, _ in files])]

    python = "/usr/bin/python3"
    cases = {
        "elf 1 job": Case("elf 1 job", len(elf), kestrel(elf, 1)),
        "elf all cores": Case("elf all cores", len(elf), kestrel(elf, args.jobs)),
        "elf readelf": Case("elf readelf", len(elf),
                            [["readelf", "-S", "-W", *c] for c in chunks([p for p, _ in elf])]),
        "small 1 job": Case("small 1 job", len(small), kestrel(small, 1)),
        "small all cores": Case("small all cores", len(small), kestrel(small, args.jobs)),
        "small readelf": Case("small readelf", len(small),
                              [["readelf", "-S", "-W", *c] for c in chunks([p for p, _ in small])]),
        "small pyelftools": Case("small pyelftools", len(small),
                                 [[python, "-c", PYELFTOOLS, listed("small", small)]]),
        "small pyelf+numpy": Case("small pyelf+numpy", len(small),
                                  [[python, "-c", PYELFTOOLS_NUMPY, listed("small", small)]]),
        "small ent": Case("small ent", len(small),
                          [["xargs", "-d", "\n", "-n", "1", "-a", listed("small", small), "ent"]]),
        "pe 1 job": Case("pe 1 job", len(pe), kestrel(pe, 1)),
        "pe pefile": Case("pe pefile", len(pe), [[python, "-c", PEFILE, listed("pe", pe)]]),
        "pe pefile+numpy": Case("pe pefile+numpy", len(pe), [[python, "-c", PEFILE_NUMPY, listed("pe", pe)]]),
        "tree 1 job": Case("tree 1 job", len(found),
                           [[cli, "--json", "--quiet", "--jobs", "1", "map", "-r", *args.roots]]),
        "tree all cores": Case("tree all cores", len(found),
                               [[cli, "--json", "--quiet", "--jobs", str(args.jobs), "map", "-r",
                                 *args.roots]]),
        "large map": Case("large map", 1, [[cli, "--json", "--quiet", "map", largest[0]]]),
        "large map 1 job": Case("large map 1 job", 1,
                                [[cli, "--json", "--quiet", "--jobs", "1", "map", largest[0]]]),
        "large read": Case("large read", 1,
                           [["dd", f"if={largest[0]}", "of=/dev/null", "bs=1M", "status=none"]]),
    }
    for round_ in range(args.repeat):
        for case in cases.values():
            case.run()
        print(f"round {round_ + 1} of {args.repeat} done", file=sys.stderr)

    print(f"\n{'case':18} {'seconds: median (min to max)':34} files/s")
    for case in cases.values():
        rate = case.files / statistics.median(case.seconds)
        print(f"{case.name:18} {spread(case.seconds):34} {rate:.0f}")

    # A over B round by round: how many times faster A is (B's seconds over A's).
    ratios = [
        ("elf: all cores vs 1 job", "elf all cores", "elf 1 job"),
        ("tree: all cores vs 1 job", "tree all cores", "tree 1 job"),
        ("small: all cores vs 1 job", "small all cores", "small 1 job"),
        ("elf: 1 job vs readelf -S -W", "elf 1 job", "elf readelf"),
        ("elf: all cores vs readelf -S -W", "elf all cores", "elf readelf"),
        ("small: 1 job vs readelf -S -W", "small 1 job", "small readelf"),
        ("small: 1 job vs pyelftools", "small 1 job", "small pyelftools"),
        ("small: all cores vs pyelftools", "small all cores", "small pyelftools"),
        ("small: 1 job vs pyelftools+numpy", "small 1 job", "small pyelf+numpy"),
        ("small: 1 job vs ent per file", "small 1 job", "small ent"),
        ("pe: 1 job vs pefile", "pe 1 job", "pe pefile"),
        ("pe: 1 job vs pefile+numpy", "pe 1 job", "pe pefile+numpy"),
        ("large: map vs plain read (rate)", "large map", "large read"),
        ("large: 1 job vs plain read (rate)", "large map 1 job", "large read"),
    ]
    print(f"\n{'ratio (times as fast)':34} median (min to max)")
    for label, a, b in ratios:
        values = [tb / ta for ta, tb in zip(cases[a].seconds, cases[b].seconds)]
        print(f"{label:34} {spread(values, 'x')}")


if __name__ == "__main__":
    main()
