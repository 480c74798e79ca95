"""What map() and statistics() read besides paths, Python's own rules for paths, and Ctrl-C.

CTest runs these with the module's build folder on PYTHONPATH."""

import errno
import io
import os
import signal
import threading
import time

import pytest

import kestrel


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
    assert kestrel.map(missing)["path"] == missing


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
