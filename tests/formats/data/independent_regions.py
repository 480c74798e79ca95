#!/usr/bin/env python3
"""Sections of an executable as readers other than Kestrel see them, with entropies computed here.

    independent_regions.py elf FILE READELF        from `READELF -S -W` and `READELF -l -W`
    independent_regions.py readobj FILE READOBJ    from `READOBJ --sections --file-headers` (COFF, PE, Mach-O)
    independent_regions.py pe FILE                 from python3-pefile: the overlay and the certificate
    independent_regions.py sign IN OUT             writes IN with 1000 bytes of overlay and a certificate
                                                   table behind them, as a signed image holds one

Prints one line per item:
    section INDEX NAME ADDRESS VSIZE OFFSET SIZE ENTROPY    NAME in hex ("-" when empty); ADDRESS "-" when
                                                         the format gives none; SIZE the bytes in the file
    segment INDEX TYPE OFFSET SIZE ADDRESS VSIZE ENTROPY    (ELF program headers)
    endian little|big                                      (ELF)
    overlay OFFSET ENTROPY | overlay none                  (pe)
    certificate OFFSET SIZE | certificate none             (pe)
Numbers are decimal; ENTROPY is the Shannon entropy in bits per byte of the bytes that lie in the file,
printed so that it reads back as the same double.
"""
import os
import re
import subprocess
import sys

# The entropy as the PE and ELF rows' script computes it, independent of Kestrel.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sources", "data"))
from independent_rows import entropy  # noqa: E402

def hexname(name):
    return name.hex() if name else "-"


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


SECTION_LINE = re.compile(r"^\s*\[\s*(\d+)\]\s(.*?)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s")
SEGMENT_LINE = re.compile(r"^\s+(\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s")


def elf(path, readelf):
    data = open(path, "rb").read()
    for line in run([readelf, "-S", "-W", path]).splitlines():
        match = SECTION_LINE.match(line)
        if match and match.group(3) != "Type":
            index, name, kind, address, offset, size = match.groups()
            offset, size = int(offset, 16), int(size, 16)
            in_file = 0 if kind == "NOBITS" else size
            print("section %s %s %d %d %d %d %r" % (index, hexname(name.strip().encode()), int(address, 16), size,
                                                   offset, in_file, entropy(data[offset:offset + in_file])))
    index = 0
    for line in run([readelf, "-l", "-W", path]).splitlines():
        match = SEGMENT_LINE.match(line)
        if match:
            kind, offset, address, _, size, vsize = match.groups()
            offset, size = int(offset, 16), int(size, 16)
            print("segment %d %s %d %d %d %d %r" % (index, kind, offset, size, int(address, 16), int(vsize, 16),
                                                   entropy(data[offset:offset + size])))
            index += 1
    header = run([readelf, "-h", path])
    print("endian %s" % ("big" if "big endian" in header else "little"))


def fields(block):
    return dict(re.findall(r"^\s*(\w+): (.*)$", block, re.M))


def readobj(path, tool):
    data = open(path, "rb").read()
    text = run([tool, "--sections", "--file-headers", path])
    base = re.search(r"^\s*ImageBase: 0x([0-9A-F]+)", text, re.M)
    for block in re.findall(r"Section \{\n(.*?)\n\s*\}\n", text, re.S):
        f = fields(block)
        name = f["Name"].split(" (")[0].encode()
        if "Segment" in f:  # Mach-O
            name = f["Segment"].split(" (")[0].encode() + b"," + name
            size = int(f["Size"], 16)
            offset = int(f["Offset"])
            in_file = 0 if f["Type"].startswith("ZeroFill") else size
            print("section %s %s %d %d %d %d %r" % (f["Index"], hexname(name), int(f["Address"], 16), size,
                                                   offset, in_file, entropy(data[offset:offset + in_file])))
        else:  # COFF
            offset = int(f["PointerToRawData"], 16)
            in_file = 0 if offset == 0 else int(f["RawDataSize"])
            address = "-" if base is None else str(int(base.group(1), 16) + int(f["VirtualAddress"], 16))
            vsize = "-" if base is None else str(int(f["VirtualSize"], 16))
            print("section %d %s %s %s %d %d %r" % (int(f["Number"]) - 1, hexname(name), address, vsize, offset,
                                                   in_file, entropy(data[offset:offset + in_file])))


def pe(path):
    import pefile

    image = pefile.PE(path, fast_load=True)
    data = open(path, "rb").read()
    start = image.get_overlay_data_start_offset()
    print("overlay none" if start is None else "overlay %d %r" % (start, entropy(data[start:])))
    security = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if security.Size:
        print("certificate %d %d" % (security.VirtualAddress, security.Size))
    else:
        print("certificate none")


def sign(path, out):
    import pefile

    image = pefile.PE(path)
    data = bytearray(image.write())
    data += bytes((i * 7919) % 251 for i in range(1000))
    data += b"\0" * (-len(data) % 8)
    certificate = len(data)
    blob = bytes((i * 31) % 256 for i in range(512))
    data += (8 + len(blob)).to_bytes(4, "little") + (0x0200).to_bytes(2, "little") + (2).to_bytes(2, "little")
    data += blob
    signed = pefile.PE(data=bytes(data))
    security = signed.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    security.VirtualAddress = certificate
    security.Size = len(data) - certificate
    signed.write(out)


if __name__ == "__main__":
    if sys.argv[1] == "elf":
        elf(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "readobj":
        readobj(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "sign":
        sign(sys.argv[2], sys.argv[3])
    else:
        pe(sys.argv[2])
