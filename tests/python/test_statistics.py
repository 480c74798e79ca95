"""kestrel.statistics against the raw region kestrel-cli map gives a file of the same bytes, and its buffers."""

import os
import pathlib
import subprocess

import numpy
import pytest

import kestrel


@pytest.fixture(scope="module")
def contents(tmp_path_factory):
    """Bytes of every verdict's kind, the longest past the map's 1 MiB pieces and cut into segments."""
    rng = numpy.random.default_rng(16)
    # Real code: kestrel-cli's .text, without the headers that would make the file map as ELF.
    text = tmp_path_factory.mktemp("code") / "text.bin"
    subprocess.run(["objcopy", "-O", "binary", "--only-section=.text", os.environ["KESTREL_CLI"], text], check=True)
    code = text.read_bytes()[:0x60000]
    assert len(code) == 0x60000
    mixed = code + rng.integers(0, 256, 0x90000, dtype=numpy.uint8).tobytes() + bytes(0x20000)
    return {
        "empty": b"",
        "five bytes": b"\x01\x02\x03\x04\x05",
        "one value": b"\xcc" * 5000,
        "text": pathlib.Path(os.environ["KESTREL_FIXTURE_SOURCE"]).read_bytes(),
        "mixed": mixed,
    }


def test_values_are_those_of_the_raw_region_kestrel_cli_maps(contents, cli, tmp_path):
    paths = []
    for name, data in contents.items():
        paths.append(tmp_path / name)
        paths[-1].write_bytes(data)
    code, records = cli("map", *paths)
    assert code == 0
    for (name, data), record in zip(contents.items(), records):
        (region,) = record["slices"][0]["regions"]
        assert region["kind"] == "raw", name
        expected = {key: region[key] for key in ("entropy", "verdict", "reasons", "architecture", "statistics", "segments")}
        assert kestrel.statistics(data, segments=True) == expected, name
        del expected["segments"]
        assert kestrel.statistics(data) == expected, name
        assert expected["entropy"] == kestrel.entropy(data)
    segments = kestrel.statistics(contents["mixed"], segments=True)["segments"]
    assert [segment["verdict"] for segment in segments] == ["code", "random", "padding"]


def test_any_c_contiguous_buffer_is_read_in_place(contents):
    data = contents["mixed"][0x50000:0x70000]
    expected = kestrel.statistics(data, segments=True)
    assert len(expected["segments"]) == 2
    array = numpy.frombuffer(data, dtype=numpy.uint8)
    rows = array.reshape(-1, 16)
    for buffer in (bytearray(data), memoryview(data), array, array.view(numpy.uint32), rows, memoryview(rows)):
        assert kestrel.statistics(buffer, segments=True) == expected
    # Other item types are read as their bytes, in the machine's byte order; segments start at a slice's start.
    words = numpy.arange(0x4000, dtype=numpy.uint16)
    assert kestrel.statistics(words) == kestrel.statistics(words.tobytes())
    assert kestrel.statistics(memoryview(data)[0x1000:], segments=True) == kestrel.statistics(
        data[0x1000:], segments=True
    )

    empty = kestrel.statistics(b"", segments=True)
    assert (empty["entropy"], empty["verdict"], empty["segments"]) == (0.0, "empty", [])
    for buffer in (bytearray(), memoryview(b""), numpy.empty(0, dtype=numpy.uint8)):
        assert kestrel.statistics(buffer, segments=True) == empty

    # The order of the bytes matters here: a strided or Fortran-ordered buffer is refused, which the
    # order-free measure takes.
    columns = rows.T
    for refused in (memoryview(data)[::2], array[::2], columns):
        with pytest.raises((BufferError, ValueError)):  # numpy raises the latter
            kestrel.statistics(refused)
    assert kestrel.entropy(columns) == expected["entropy"]
    with pytest.raises(TypeError):
        kestrel.statistics(12)  # neither data, nor a path, nor a file
    with pytest.raises(TypeError):
        kestrel.statistics(data, True)  # segments is keyword-only
