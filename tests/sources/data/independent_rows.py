#!/usr/bin/env python3
"""Section rows of an executable as readers other than Kestrel see them.

    independent_rows.py pe FILE          from pefile's raw section headers
    independent_rows.py elf FILE READELF from the output of `READELF -S -W FILE`

Prints one line per section, in table order:
    row NAME START SIZE ENTROPY
NAME is the name's bytes in hex ("-" when empty), START and SIZE are decimal, ENTROPY is the Shannon entropy
in bits per byte of the section's bytes that lie in the file, printed so that it reads back as the same
double. For pe a last line follows:
    entry ADDRESS OFFSET
the entry point's virtual address and the file offset pefile maps it to.
"""
import math
import re
import subprocess
import sys

LOG2_E = 1.4426950408889634


def entropy(data):
    n = len(data)
    h = 0.0
    for value in range(256):
        if n == 0:
            break
        p = data.count(value) / n
        if p > 0.0:
            h = h - (math.log(p) * LOG2_E) * p
    return h


def row(name, start, size, data, offset):
    name_hex = name.hex() if name else "-"
    print("row %s %d %d %r" % (name_hex, start, size, entropy(data[offset:offset + size])))


def pe_rows(path):
    import pefile

    pe = pefile.PE(path, fast_load=True)
    data = open(path, "rb").read()
    base = pe.OPTIONAL_HEADER.ImageBase & 0xFFFFFFFF
    for section in pe.sections:
        row(section.Name.split(b"\0")[0], (base + section.VirtualAddress) & 0xFFFFFFFF, section.SizeOfRawData,
            data, section.PointerToRawData)
    entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    print("entry %d %d" % ((base + entry) & 0xFFFFFFFF, pe.get_offset_from_rva(entry)))


SECTION_LINE = re.compile(r"^\s*\[\s*\d+\]\s(.*?)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s")


def elf_rows(path, readelf):
    listing = subprocess.run([readelf, "-S", "-W", path], check=True, capture_output=True, text=True).stdout
    data = open(path, "rb").read()
    for line in listing.splitlines():
        match = SECTION_LINE.match(line)
        if match and match.group(2) != "Type":
            name, _, address, offset, size = match.groups()
            row(name.strip().encode(), int(address, 16), int(size, 16), data, int(offset, 16))


if __name__ == "__main__":
    if sys.argv[1] == "pe":
        pe_rows(sys.argv[2])
    else:
        elf_rows(sys.argv[2], sys.argv[3])
