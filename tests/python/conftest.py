"""Fixtures of the Python module's tests: kestrel-cli to check against, and real compilers' output.

CTest runs these with the module's build folder on PYTHONPATH and the paths below in the environment."""

import json
import os
import shutil
import subprocess

import pytest


def _env(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run these tests through ctest")
    return value


@pytest.fixture(scope="session")
def cli():
    """Runs kestrel-cli with --json and returns (exit code, parsed output)."""
    binary = _env("KESTREL_CLI")

    def run(*args):
        done = subprocess.run([binary, "--json", *map(str, args)], capture_output=True, text=True)
        lines = [json.loads(line) for line in done.stdout.splitlines()]
        return done.returncode, lines[0] if len(lines) == 1 else lines

    return run


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    """Files of every kind the readers take: compiled PE32 and ELF32 programs, the generated sample PE, and
    raw bytes of varied entropy."""
    folder = tmp_path_factory.mktemp("samples")
    source = _env("KESTREL_FIXTURE_SOURCE")
    compilers = {"program.exe": ["i686-w64-mingw32-gcc"], "program.elf": ["gcc", "-m32"]}
    files = {}
    for name, compiler in compilers.items():
        if shutil.which(compiler[0]) is None:
            pytest.fail(f"{compiler[0]} is missing (scripts/install-deps.sh installs it)")
        subprocess.run([*compiler, "-O1", "-o", str(folder / name), source], check=True)
        files[name] = folder / name
    # A section whose name is longer than kestrel-cli shows.
    long_name = folder / "long_name.c"
    long_name.write_text('__attribute__((section(".' + "n" * 1100 + '"))) int kept = 1;\nint main(void) { return kept; }\n')
    subprocess.run(["gcc", "-m32", "-o", str(folder / "long_name.elf"), str(long_name)], check=True)
    files["long_name.elf"] = folder / "long_name.elf"
    files["sample.exe"] = _env("KESTREL_SAMPLE")
    raw = bytearray()
    state = 7
    for i in range(0x6000):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        raw.append((state >> 24) if i < 0x3000 else (i % 7))
    (folder / "raw.bin").write_bytes(bytes(raw))
    files["raw.bin"] = folder / "raw.bin"
    return files


def record_of(source):
    """kestrel.map's record of source, also when the map failed and raised with it."""
    import kestrel

    try:
        return kestrel.map(source)
    except kestrel.Error as error:
        assert error.record is not None, error
        return error.record
