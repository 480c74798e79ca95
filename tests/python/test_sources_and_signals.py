"""What map() and statistics() read besides paths, Python's own rules for paths, and Ctrl-C.

CTest runs these with the module's build folder on PYTHONPATH."""

import errno
import io
import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy
import pytest

import kestrel
from conftest import record_of


def without_path(record):
    return {key: value for key, value in record.items() if key not in ("path", "path_bytes")}


def test_map_and_statistics_read_data_and_file_objects_as_the_file(samples):
    path = samples["program.exe"]
    data = open(path, "rb").read()
    by_path = kestrel.map(path)
    assert by_path["status"] == "ok" and by_path["slices"][0]["format"] == "PE32"
    for source, name in ((data, "<bytes>"), (bytearray(data), "<bytes>"), (memoryview(data), "<bytes>"),
                         (open(path, "rb"), str(path)), (io.BytesIO(data), "<file>")):
        record = kestrel.map(source)
        assert without_path(record) == without_path(by_path), type(source)
        assert record["path"] == name
    statistics = kestrel.statistics(data, segments=True)
    for source in (str(path), path, open(path, "rb"), io.BytesIO(data)):
        assert kestrel.statistics(source, segments=True) == statistics, type(source)
    for function in (kestrel.map, kestrel.statistics):
        with pytest.raises(TypeError):
            function(io.StringIO("text"))  # a text file
        with pytest.raises(TypeError):
            function(12)


def test_paths_follow_pythons_rules(tmp_path):
    # A NUL ends a path for the system, so Python refuses it rather than open a shorter one.
    for call in (lambda p: kestrel.map(p), lambda p: kestrel.open(p), lambda p: list(kestrel.map_many([p])),
                 lambda p: kestrel.map_json(p)):
        with pytest.raises(ValueError, match="null"):
            call("/etc/passwd\0.exe")
    # One path is not a list of paths.
    for one in (str(tmp_path), os.fsencode(tmp_path)):
        with pytest.raises(TypeError):
            kestrel.map_many(one)
    # A path that is not UTF-8 is spelled as os.fsdecode spells it, in the error and its path.
    missing = os.fsdecode(os.fsencode(tmp_path) + b"/caf\xe9")
    with pytest.raises(kestrel.OpenError) as raised:
        kestrel.open(missing)
    assert raised.value.path == missing and missing in str(raised.value)
    assert record_of(missing)["path"] == missing


def test_star_import_leaves_the_builtins_alone():
    names = {}
    exec("from kestrel import *", names)
    assert not {"map", "open"} & set(names)
    # Every public name but the two that would replace builtins.
    assert set(kestrel.__all__) == {name for name in dir(kestrel) if not name.startswith("_")} - {"map", "open"}
    assert "map_many" in names and "Error" in names and "statistics" in names


@pytest.fixture
def big(tmp_path):
    """A sparse file: read fast but long, far longer than the half second a map may take to stop."""
    path = tmp_path / "big.bin"
    with open(path, "wb") as f:
        f.truncate(64 << 30)
    return path


def interrupt_soon():
    """Sends this process's main thread SIGINT 0.2 s from now; returns the timer and when it was sent."""
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    timer = threading.Timer(0.2, interrupt)
    timer.start()
    return timer, sent


def test_ctrl_c_stops_a_long_map_at_once(big):
    timer, sent = interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        kestrel.map(big)
    stopped = time.monotonic()
    timer.join()
    assert stopped - sent[0] < 0.5
    # The module still works afterwards.
    assert kestrel.map(io.BytesIO(b"MZ"))["status"] == "ok"


def test_ctrl_c_stops_map_many_and_dropping_it_stops_the_work_in_flight(big, samples):
    records = kestrel.map_many([samples["sample.exe"], big, big], jobs=2)
    assert next(records)["status"] == "ok"
    timer, sent = interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        next(records)
    assert time.monotonic() - sent[0] < 0.5
    timer.join()
    # Both workers are in the middle of the large file: dropping the iterator stops them there.
    dropped = time.monotonic()
    del records
    assert time.monotonic() - dropped < 0.5


def test_open_failures_are_also_pythons_os_errors(tmp_path):
    cases = [(tmp_path / "missing", kestrel.NotFoundError, FileNotFoundError, errno.ENOENT),
             (tmp_path, kestrel.FolderError, IsADirectoryError, errno.EISDIR)]
    for path, kestrel_class, python_class, number in cases:
        with pytest.raises(python_class) as raised:
            kestrel.open(path)
        error = raised.value
        assert isinstance(error, kestrel_class) and isinstance(error, kestrel.OpenError)
        assert error.errno == number and error.status == "open_error" and error.path == str(path)
    # Any other open failure is an OpenError alone, as before.
    os.mkfifo(tmp_path / "fifo")
    with pytest.raises(kestrel.OpenError) as raised:
        kestrel.open(tmp_path / "fifo")
    assert not isinstance(raised.value, OSError)


def test_a_failed_map_raises_pythons_class_carrying_its_record(tmp_path):
    os.mkfifo(tmp_path / "fifo")
    cases = [(tmp_path / "missing", kestrel.NotFoundError, FileNotFoundError, errno.ENOENT),
             (tmp_path, kestrel.FolderError, IsADirectoryError, errno.EISDIR),
             (tmp_path / "fifo", kestrel.OpenError, None, None)]
    for path, kestrel_class, python_class, number in cases:
        with pytest.raises(kestrel_class) as raised:
            kestrel.map(path)
        error = raised.value
        line = subprocess.run([os.environ["KESTREL_CLI"], "--json", "-q", "map", path], capture_output=True).stdout
        assert isinstance(error.record, kestrel.Record) and error.record.to_json().encode() + b"\n" == line
        assert error.status == error.record.status == "open_error" and error.path == error.record.path == str(path)
        assert str(error) == f"{path}: {error.record.error}"
        if python_class is None:
            assert not isinstance(error, OSError)
        else:
            assert isinstance(error, python_class) and error.errno == number
    # statistics() opens a path as Python does, and fails as the module does.
    for path, kestrel_class, python_class, number in cases[:2]:
        with pytest.raises(kestrel_class) as raised:
            kestrel.statistics(path)
        assert isinstance(raised.value, python_class) and raised.value.errno == number
        assert raised.value.path == str(path) and raised.value.record is None
    # A batch does not stop for them: their records come in their place.
    assert [record.status for record in kestrel.map_many([path for path, *_ in cases])] == ["open_error"] * 3


# Run in a child: whether the file may be read is decided for the process, and root reads anything.
UNREADABLE = """
import json, sys, kestrel
found = []
for call in (kestrel.map, kestrel.open, kestrel.statistics):
    try:
        call(sys.argv[1])
    except kestrel.Error as error:
        found.append([type(error).__name__, isinstance(error, PermissionError), isinstance(error, kestrel.OpenError),
                      error.errno, error.record and error.record.status])
print(json.dumps(found))
"""


def test_a_file_that_may_not_be_read_is_a_permission_error(tmp_path):
    locked = tmp_path / "locked.bin"
    locked.write_bytes(b"MZ" + bytes(100))
    locked.chmod(0)
    # Root without the capabilities that override the file's mode.
    drop = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] if os.geteuid() == 0 else []
    done = subprocess.run([*drop, sys.executable, "-c", UNREADABLE, locked], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == [["AccessError", True, True, errno.EACCES, "open_error"],
                                       ["AccessError", True, True, errno.EACCES, None],
                                       ["AccessError", True, True, errno.EACCES, None]]


OUT_OF_MEMORY = """
import json, os, resource, struct, sys, kestrel
# An ELF file of 16000 sections: its map takes far more memory than the limit leaves.
count = 16000
data = b"\\x7fELF" + bytes([2, 1, 1]) + bytes(9) + struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, 0x40, 0, 64, 56, 0, 64, count, 0)
data += b"".join(struct.pack("<IIQQQQIIQQ", 0, 1, 0, 0, 0x40 + i, 16, 0, 0, 1, 0) for i in range(count))
with open(sys.argv[1], "wb") as out:
    out.write(data)
kestrel.map(b"every page the module needs for a map, taken before the limit")
size = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
found = []
for source in (data, sys.argv[1]):
    resource.setrlimit(resource.RLIMIT_AS, (size, resource.RLIM_INFINITY))
    try:
        kestrel.map(source)
    except MemoryError as error:
        found.append([type(error).__name__, isinstance(error, kestrel.ReadError), error.record.status, error.record.error])
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    found.append(kestrel.map(source).status)
print(json.dumps(found))
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="a sanitized process cannot run under an address-space limit")
def test_a_map_out_of_memory_is_a_memory_error_carrying_its_record(tmp_path):
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, tmp_path / "sections.elf"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    failed = ["OutOfMemoryError", True, "read_error", "out of memory"]
    assert json.loads(done.stdout) == [failed, "ok", failed, "ok"]


# Run in a child that Ctrl-C reaches as it reaches a user's script: SIGINT to the process, handled on its main
# thread. It says when it is about to start the call and when KeyboardInterrupt reached it.
LONG_CALL = """
import sys, time, numpy, kestrel
what, path = sys.argv[1], sys.argv[2]
if what == "statistics":
    data = memoryview(numpy.zeros(1 << 31, dtype=numpy.uint8))
    call = lambda: kestrel.statistics(data, segments=True)
else:
    file = kestrel.open(path, "binary")
    call = lambda: file.deep(0, 8 << 20, 0x1000, 1, 8.0, int(what[len("deep"):]))
print("ready", flush=True)
try:
    call()
    print("finished", time.monotonic(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
print(kestrel.entropy(b"ab"), flush=True)
"""


@pytest.mark.parametrize("what", ["statistics", "deep1", "deep4"])
def test_ctrl_c_stops_statistics_and_deep_at_once(tmp_path, what):
    noise = tmp_path / "noise.bin"
    noise.write_bytes(numpy.random.default_rng(3).integers(0, 256, 8 << 20, dtype=numpy.uint8).tobytes())
    child = subprocess.Popen([sys.executable, "-c", LONG_CALL, what, noise], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.2)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        outcome, when = child.stdout.readline().split()
        assert outcome == "interrupted" and float(when) - sent < 0.5
        assert child.stdout.readline() == "1.0\n"  # and the module still works
    finally:
        child.kill()
        child.wait()
