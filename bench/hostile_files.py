#!/usr/bin/env python3
"""Writes the crafted files of the README's bounded-cost table into a folder, each beside random bytes of the
same size (NAME.random), so that the map's cost on each can be measured side by side with plain bytes.

Usage: bench/hostile_files.py OUT_FOLDER [--time KESTREL_CLI [--rounds 3]]

With --time, each case is then run by kestrel-cli (map --json, map as text, report) beside the same on its
random bytes, in interleaved rounds; printed are the medians of the time, the greatest peak resident size
and the output's size, and each crafted file's time over its random bytes' (round by round, the median).
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import time


def elf64(count, names, section_offset, name_of):
    """An ELF64 file of count sections whose names lie in one table (names: its bytes); section i has its
    name at name_of(i) and 16 bytes at section_offset(i)."""
    table = 0x40 + count * 64
    out = bytearray(table)
    out[0:7] = b"\x7fELF\x02\x01\x01"
    struct.pack_into("<HHI", out, 16, 2, 62, 1)
    struct.pack_into("<QQ", out, 32, 0, 0x40)
    struct.pack_into("<HHHHHH", out, 52, 64, 56, 0, 64, count, 0)
    struct.pack_into("<IIQQQQ", out, 0x40, 0, 3, 0, 0, table, len(names))
    for i in range(1, count):
        struct.pack_into("<IIQQQQ", out, 0x40 + i * 64, name_of(i), 1, 0, 0, section_offset(i), 16)
    return bytes(out) + names


def fat64(slice_bytes):
    head = bytearray(0x100)
    struct.pack_into(">II", head, 0, 0xCAFEBABF, 1)
    struct.pack_into(">IIQQII", head, 8, 0x01000007, 3, 0x100, len(slice_bytes), 8, 0)
    return bytes(head) + slice_bytes


def macho_segment(sections):
    """A Mach-O 64 file with one LC_SEGMENT_64 of that many sections (one command longer than 128 KiB)."""
    size = 72 + 80 * sections
    out = bytearray(32 + size)
    struct.pack_into("<IIIIIIII", out, 0, 0xFEEDFACF, 0x01000007, 3, 2, 1, size, 0, 0)
    struct.pack_into("<II16sQQQQIIII", out, 32, 0x19, size, b"__DATA", 0x1000, 0x1000, 0, len(out), 7, 3,
                     sections, 0)
    for i in range(sections):
        at = 32 + 72 + 80 * i
        struct.pack_into("<16s16sQQIIIIIIII", out, at, b"s%d" % i, b"__DATA", 0x1000 + i, 16, 32 + i, 0, 0, 0, 0,
                         0, 0, 0)
    return bytes(out)


def fat64_overlapping(count):
    """A 64-bit fat header of count architectures that all overlap it: a warning each, before."""
    out = bytearray(8 + 32 * count)
    struct.pack_into(">II", out, 0, 0xCAFEBABF, count)
    for i in range(count):
        struct.pack_into(">IIQQII", out, 8 + 32 * i, 0x01000007, 3, 0x10, 0x10, 8, 0)
    return bytes(out)


CASES = {
    # 16000 sections named by the same 4 KiB of control bytes (each byte a 6-byte JSON escape).
    "control_names.elf": lambda: elf64(16000, b"\x01" * 4096 + b"\0", lambda i: 0x40, lambda i: 0),
    # A fat file whose ELF slice has 3000 sections past 2^64, each with a 4 KiB name of its own: a warning each.
    "past_2_64_names.fat": lambda: fat64(elf64(3000, b"".join(b"%04d" % i + b"n" * 4091 + b"\0" for i in range(3000)),
                                               lambda i: 2**64 - 16, lambda i: i * 4096)),
    # 16000 sections that start apart and all run to the end of the file.
    "overlapping.elf": lambda: elf64(16000, b"\0", lambda i: 0x40 + i, lambda i: 0),
    # A segment command of 20000 sections.
    "long_segment.macho": lambda: macho_segment(20000),
    # 30000 fat architectures over the header.
    "overlapping_arches.fat": lambda: fat64_overlapping(30000),
}


MODES = {
    "map --json": lambda cli, path, out: [cli, "--json", "map", path],
    "map": lambda cli, path, out: [cli, "map", path],
    "report": lambda cli, path, out: [cli, "report", "-o", out, path],
}


def run(command, out):
    """Seconds, peak resident MiB and output bytes of one run (the output file's, or what it printed)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    printed = 0
    while chunk := process.stdout.read(1 << 20):
        printed += len(chunk)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    written = os.path.getsize(out) if os.path.exists(out) else printed
    return seconds, usage.ru_maxrss / 1024.0, written


def measure(folder, cli, rounds):
    out = os.path.join(folder, "page.html")
    results = {}
    for _ in range(rounds):
        for name in CASES:
            for mode, command in MODES.items():
                for path in (name, name + ".random"):
                    if os.path.exists(out):
                        os.remove(out)
                    results.setdefault((name, mode, path), []).append(
                        run(command(cli, os.path.join(folder, path), out), out))
    print(f"{'case':24} {'mode':11} {'crafted: s, MiB, output':28} {'random: s, MiB':18} time ratio")
    for name in CASES:
        for mode in MODES:
            crafted, plain = results[(name, mode, name)], results[(name, mode, name + ".random")]
            ratio = statistics.median(c[0] / p[0] for c, p in zip(crafted, plain))
            size = os.path.getsize(os.path.join(folder, name)) / 1e6
            print(f"{name:24} {mode:11} {statistics.median(c[0] for c in crafted):6.3f} s "
                  f"{max(c[1] for c in crafted):5.0f} MiB {statistics.median(c[2] for c in crafted) / 1e6:6.1f} MB"
                  f"   {statistics.median(p[0] for p in plain):6.3f} s {max(p[1] for p in plain):4.0f} MiB"
                  f"   {ratio:5.1f}x  ({size:.2f} MB file)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--time", metavar="KESTREL_CLI")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    for name, make in CASES.items():
        data = make()
        with open(os.path.join(args.folder, name), "wb") as out:
            out.write(data)
        with open(os.path.join(args.folder, name + ".random"), "wb") as out:
            out.write(os.urandom(len(data)))
    if args.time:
        measure(args.folder, os.path.abspath(args.time), args.rounds)


if __name__ == "__main__":
    main()
