"""The module against kestrel-cli's JSON on the same files, its errors, its buffers and its threads."""

import ast
import math
import os
import pathlib
import subprocess
import sys
import threading
import time

import numpy
import pytest

import kestrel
from conftest import record_of

MODES = {"auto": [], "binary": ["-b"], "pe": ["-p"], "elf": ["-e"]}


@pytest.mark.parametrize(
    "name, mode",
    [("program.exe", "auto"), ("program.elf", "auto"), ("sample.exe", "pe"), ("raw.bin", "auto"),
     ("program.elf", "binary"), ("long_name.elf", "elf")],
)
def test_every_operation_matches_kestrel_cli(samples, cli, name, mode):
    path = samples[name]
    flags = MODES[mode]
    with kestrel.open(path, mode) as file:
        code, listed = cli(*flags, "sections", path)
        assert code == 0
        assert file.type == listed["type"]
        assert file.sections == listed["sections"]
        assert len(file.sections) >= 1
        if name == "long_name.elf":
            assert any(section.get("name_truncated") for section in file.sections)
        for section in file.sections:
            if section["size"] < 2:
                continue
            start, size = section["start"], min(section["size"], 0x31FFFFF)
            assert file.calc(start, size) == cli(*flags, "calc", path, hex(start), hex(size))[1]["entropy"]

        widest = max(file.sections, key=lambda section: section["size"])
        start, size = widest["start"], widest["size"]
        chunk = min(0x100, size)
        columns = file.draw(start, size, chunk, 1)
        assert columns.dtype == numpy.uint8 and columns.shape == (600, 4)
        assert columns.tolist() == cli(*flags, "draw", path, hex(start), hex(size), hex(chunk), "1")[1]["columns"]

        length = min(size, 0x800)
        scanned = file.deep(start, length, 0x40, 3, 4.5, threads=2)
        code, expected = cli(*flags, "deep", path, hex(start), hex(length), "0x40", "3", "4.5")
        assert code == 0
        del expected["status"]
        assert scanned == expected
        assert scanned["results"], "the scan reports windows"


def test_failures_raise_the_status_kestrel_cli_reports(samples, cli, tmp_path):
    short = tmp_path / "short.bin"
    short.write_bytes(b"MZ\x90")
    elf64 = os.environ["KESTREL_CLI"]
    cases = [
        (tmp_path / "missing", "auto", kestrel.OpenError),
        (tmp_path, "auto", kestrel.OpenError),
        (short, "auto", kestrel.TooShortError),
        (elf64, "auto", kestrel.FormatError),
        (samples["raw.bin"], "pe", kestrel.FormatError),
    ]
    for path, mode, error in cases:
        with pytest.raises(error) as raised:
            kestrel.open(path, mode)
        assert isinstance(raised.value, kestrel.Error)
        code, reported = cli(*MODES[mode], "sections", path)
        assert code == 8
        assert raised.value.status == reported["status"]
        assert raised.value.path == str(path)
        assert str(path) in str(raised.value)
        # Python's own terms: no kestrel-cli option in the message.
        assert "-b" not in str(raised.value)
        if error in (kestrel.TooShortError, kestrel.FormatError):
            assert 'mode="binary" reads it as raw bytes' in str(raised.value)

    file = kestrel.open(samples["raw.bin"])
    beyond = [("calc", 0x5FFF, 2), ("draw", 0x5000, 0x1001, 0x10, 1), ("deep", 0x6000, 0x10, 4, 1, 1.0)]
    for operation, *arguments in beyond:
        with pytest.raises(kestrel.RangeError) as raised:
            getattr(file, operation)(*arguments)
        assert raised.value.status == "range_error"
        code, reported = cli(operation, samples["raw.bin"], *(hex(a) if isinstance(a, int) else a for a in arguments))
        assert (code, reported["status"]) == (1, "range_error")


@pytest.mark.parametrize(
    "call",
    [
        lambda f: f.calc(0, 1),
        lambda f: f.calc(0, 0x3200000),
        lambda f: f.calc(-1, 16),
        lambda f: f.calc(2**32, 16),
        lambda f: f.draw(0, 0x100, 0x101, 1),
        lambda f: f.draw(0, 0x100, 0, 1),
        lambda f: f.draw(0, 0x100, 0x10, 0x100),
        lambda f: f.deep(0, 0x100, 0x10, 1, math.nan),
        lambda f: f.deep(0, 0x100, 0x10, 1, 1.0, threads=1025),
    ],
)
def test_arguments_outside_the_limits_are_value_errors(samples, call):
    file = kestrel.open(samples["raw.bin"])
    with pytest.raises(kestrel.ArgumentError) as raised:
        call(file)
    assert isinstance(raised.value, ValueError) and raised.value.status is None


def test_arguments_take_integers_paths_and_modes_as_python_spells_them(samples):
    path = samples["raw.bin"]
    for spelled in (str(path), os.fsencode(path), pathlib.Path(path)):
        assert kestrel.open(spelled).path == str(path)
    file = kestrel.open(path, mode="binary")
    assert file.calc(numpy.uint32(0), numpy.int64(0x100)) == file.calc(0, 0x100)
    with pytest.raises(TypeError):
        file.calc(0.0, 16)
    with pytest.raises(kestrel.ArgumentError):
        kestrel.open(path, mode="raw")
    assert file.draw(0, 0x100, 0x10, 0).tolist() == file.draw(0, 0x100, 0x10, 1).tolist()
    file.close()
    assert file.closed and "closed" in repr(file)
    with pytest.raises(ValueError):
        file.calc(0, 16)


def test_entropy_reads_any_buffer_in_place(samples, cli):
    data = pathlib.Path(samples["raw.bin"]).read_bytes()
    expected = cli("-b", "calc", samples["raw.bin"], "0", hex(len(data)))[1]["entropy"]
    array = numpy.frombuffer(data, dtype=numpy.uint8)
    for buffer in (data, bytearray(data), memoryview(data), array, array.view(numpy.uint16), array.reshape(-1, 16)):
        assert kestrel.entropy(buffer) == expected
    assert kestrel.entropy(memoryview(data)[:0x3000]) == cli("-b", "calc", samples["raw.bin"], "0", "0x3000")[1]["entropy"]
    assert kestrel.entropy(b"") == 0.0 and kestrel.entropy(bytes(range(256))) == 8.0
    with pytest.raises((BufferError, ValueError)):  # numpy raises the latter
        kestrel.entropy(array[::2])
    with pytest.raises(TypeError):
        kestrel.entropy("text")


def test_without_numpy_draw_gives_lists_and_only_draw_loads_freeimage(samples):
    script = f"""
import sys
sys.modules["numpy"] = None
import kestrel

def freeimage_loaded():
    with open("/proc/self/maps") as maps:
        return "libfreeimage" in maps.read()

file = kestrel.open({str(samples["program.elf"])!r})
start, size = file.sections[1]["start"], file.sections[1]["size"]
file.calc(start, size)
file.deep(start, min(size, 0x100), 8, 1, 2.0)
assert not freeimage_loaded()
print(file.draw(start, size, min(size, 16), 1))
assert freeimage_loaded()
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    columns = eval(done.stdout)
    assert isinstance(columns, list) and all(isinstance(column, list) for column in columns)
    file = kestrel.open(samples["program.elf"])
    start, size = file.sections[1]["start"], file.sections[1]["size"]
    assert columns == file.draw(start, size, min(size, 16), 1).tolist()


def test_map_gives_kestrel_clis_records_and_map_many_keeps_the_order(samples, cli, tmp_path):
    paths = [samples[name] for name in ("program.exe", "program.elf", "sample.exe", "raw.bin")]
    paths += [os.environ["KESTREL_CLI"], tmp_path / "missing", tmp_path]
    code, expected = cli("map", *paths)
    assert code == 8, "a file that cannot be opened is reported, the others are mapped"
    assert [record["status"] for record in expected].count("ok") == 5
    assert [record_of(path) for path in paths] == expected
    # The records carry the findings, and the headline leads with them: the sample's random section.
    sample = expected[2]
    assert [(f["what"], f["verdict"], f["expected"]) for f in sample["findings"]] == [(".packed", "random", False)]
    assert sample["verdict"] == "random" and sample["findings"][0]["why"].startswith(sample["reasons"][0])

    batch = paths * 3
    for jobs in (1, 4, 0):
        assert list(kestrel.map_many(batch, jobs=jobs)) == expected * 3
    assert list(kestrel.map_many(str(path) for path in paths[:2])) == expected[:2]
    assert list(kestrel.map_many([])) == []
    with pytest.raises(kestrel.ArgumentError):
        kestrel.map_many(paths, jobs=-1)

    # An iterator dropped early stops its workers rather than mapping the rest.
    started = kestrel.map_many(batch * 20, jobs=2)
    assert next(started) == expected[0]
    del started


def test_the_type_stubs_name_what_the_module_has():
    stubs = pathlib.Path(kestrel.__file__).with_name("kestrel.pyi")
    tree = ast.parse(stubs.read_text())
    stubbed = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    stubbed |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    # The stubs' own names for the dicts' shapes.
    stubbed -= {
        node.name
        for node in tree.body
        if isinstance(node, ast.ClassDef) and any(getattr(base, "id", None) == "TypedDict" for base in node.bases)
    }
    public = {name for name in dir(kestrel) if not name.startswith("_")} | {"__version__"}
    assert stubbed == public
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name in ("File", "MapIterator", "Record"):
            methods = {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
            cls = getattr(kestrel, node.name)
            assert {name for name in methods if not name.startswith("__")} == {
                name for name in dir(cls) if not name.startswith("_")
            }


def _longest_pause(work):
    """Runs work on a thread and returns its duration and the longest time this thread could not run
    meanwhile."""
    go = threading.Event()
    finished = threading.Event()

    def run():
        go.wait()
        work()
        finished.set()

    thread = threading.Thread(target=run)
    thread.start()
    longest = 0.0
    begin = last = time.perf_counter()
    go.set()
    while not finished.is_set():
        now = time.perf_counter()
        longest = max(longest, now - last)
        last = now
    thread.join()
    return time.perf_counter() - begin, max(longest, time.perf_counter() - last)


def _lasting(make_work, sizes):
    """The work of the first size that takes long enough to tell a held lock from a released one."""
    def lasts(work):
        begin = time.perf_counter()
        work()
        return time.perf_counter() - begin > 0.05

    for size in sizes:
        work = make_work(size)
        # A first call also maps the data's pages: only a second call that lasts as long counts.
        if lasts(work) and lasts(work):
            return work
    pytest.fail("no size of the work takes long enough")


def test_measurements_let_other_threads_run(tmp_path):
    """A native call that held the interpreter lock would stop this thread for the whole call; without it,
    this thread's pauses are a small part of the call."""
    # Zero pages cost no memory until written: up to 2 GiB to measure, read in place.
    zeros = memoryview(numpy.zeros(1 << 31, dtype=numpy.uint8))
    noise = tmp_path / "noise.bin"
    noise.write_bytes(numpy.random.default_rng(5).integers(0, 256, 0x20000, dtype=numpy.uint8).tobytes())
    file = kestrel.open(noise)
    # A sparse file: its holes read as zeros without taking disk space.
    sparse = tmp_path / "sparse.bin"

    def sparse_of(size):
        with open(sparse, "wb") as out:
            out.truncate(size)

    sizes = [1 << bits for bits in range(22, 32)]
    works = [
        _lasting(lambda size: lambda: kestrel.entropy(zeros[:size]), sizes),
        _lasting(lambda size: lambda: kestrel.statistics(zeros[:size], segments=True), sizes),
        _lasting(lambda size: lambda: file.deep(0, size, 0x1000, 1, 8.0, 1), [0x1000 << bits for bits in range(6)]),
        _lasting(lambda size: sparse_of(size) or (lambda: kestrel.map(sparse)), sizes),
        _lasting(lambda size: sparse_of(size) or (lambda: next(kestrel.map_many([sparse], jobs=1))), sizes),
    ]
    def let_run(work):
        duration, pause = _longest_pause(work)
        return pause < duration * 0.75

    # A lock held through the call stops this thread for all of it, every time; a loaded machine's scheduler
    # stops it for a part of it, now and then.
    for number, work in enumerate(works):
        assert any(let_run(work) for _ in range(3)), number


def test_scans_from_several_threads_give_the_serial_results(samples):
    file = kestrel.open(samples["program.exe"])
    start, size = file.sections[0]["start"], min(file.sections[0]["size"], 0x1000)
    expected = {threads: file.deep(start, size, 0x20, 1, 4.0, threads) for threads in (1, 3)}
    assert expected[1] == expected[3]
    found = []

    def scan(threads):
        found.append(kestrel.open(samples["program.exe"]).deep(start, size, 0x20, 1, 4.0, threads) == expected[1])
        found.append(file.deep(start, size, 0x20, 1, 4.0, threads) == expected[1])

    workers = [threading.Thread(target=scan, args=(threads,)) for threads in (1, 2, 3, 0)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert found == [True] * 8
