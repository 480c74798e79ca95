"""The .text section of a binary of any target, for the scripts that build the byte models."""
import os
import subprocess
import tempfile

OBJCOPY = "x86_64-linux-gnu-objcopy"  # binutils-multiarch's reads every target


def text_of(path):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "text")
        subprocess.run([OBJCOPY, "-O", "binary", "--only-section=.text", os.path.realpath(path), out],
                       check=True)
        with open(out, "rb") as f:
            return f.read()
