"""Records as objects: attributes all the way down, the plain dicts of to_dict(), kestrel-cli's own line from
to_json(), and the ways code written for dicts uses them."""

import collections.abc
import json
import operator
import os
import pickle
import subprocess

import pytest

import kestrel
from conftest import record_of


def cli_lines(*paths):
    done = subprocess.run([os.environ["KESTREL_CLI"], "--json", "-q", "map", *map(os.fsencode, paths)],
                          capture_output=True)
    return done.stdout.splitlines(keepends=True)


def plain(value):
    """Whether value holds only dicts, lists and scalars, no subclass of either."""
    if type(value) is dict:
        return all(plain(item) for item in value.values())
    if type(value) is list:
        return all(plain(item) for item in value)
    return not isinstance(value, (dict, list))


@pytest.fixture
def files(samples, tmp_path):
    odd = os.path.join(os.fsencode(tmp_path), b"caf\xe9.bin")  # a path that is not UTF-8
    with open(odd, "wb") as out:
        out.write(samples["program.elf"].read_bytes())
    quoted = tmp_path / 'a","status":"fake.bin'  # a path that reads like the fields after it
    quoted.write_bytes(b"\x7fELF")
    return [samples["sample.exe"], samples["program.elf"], samples["raw.bin"], os.fsdecode(odd),
            tmp_path / "missing", quoted]


def test_records_are_kestrel_clis_lines_with_attributes_all_the_way_down(files):
    lines = cli_lines(*files)
    # The path and status are read from a record's head, the rest when a field is first asked for.
    heads = [(record.status, record_of(path)["status"], record_of(path).get("status"), record_of(path).path)
             for path, record in zip(files, (record_of(path) for path in files))]
    assert heads == [(json.loads(line)["status"],) * 3 + (str(path),) for path, line in zip(files, lines)]
    records = [record_of(path) for path in files]
    assert [record.to_json().encode() + b"\n" for record in records] == lines
    for path, record, line in zip(files, records, lines):
        expected = json.loads(line)
        expected["path"] = str(path)  # the path given, as os.fsdecode spells it
        assert isinstance(record, kestrel.Record) and isinstance(record, collections.abc.Mapping)
        assert record == expected and record.to_dict() == expected and plain(record.to_dict())
        assert record.path == str(path) and record.status == expected["status"]
        for slice_, wanted in zip(record.get("slices", []), expected.get("slices", [])):
            assert [region.verdict for region in slice_.regions] == [r["verdict"] for r in wanted["regions"]]
            assert slice_.regions[0].statistics.mean == wanted["regions"][0]["statistics"]["mean"]
    packed = records[0]
    assert packed.findings[0].what == ".packed" and packed.findings[0].why.startswith(packed.reasons[0])
    assert "path_bytes" in records[3] and records[3].path_bytes.endswith("caf\\xE9.bin")
    with pytest.raises(AttributeError, match="no field 'curve'"):
        packed.curve
    with pytest.raises(AttributeError):
        packed.slices[0].nothing
    assert not hasattr(packed, "__array__") and "slices" in dir(packed) and "regions" in dir(packed.slices[0])


def test_code_written_for_dicts_keeps_working(files):
    record = kestrel.map(files[0])
    line = cli_lines(files[0])[0]
    assert record["path"] == str(files[0]) and "slices" in record and "curve" not in record
    assert list(record) == list(json.loads(line)) and len(record) == len(json.loads(line))
    assert dict(record.items()) == record.to_dict() and list(record.keys()) == list(record)
    assert record.get("curve") is None and record.get("curve", 0) == 0
    assert json.loads(json.dumps(record.to_dict())) == record.to_dict()
    assert dict(record, slices=[])["slices"] == [] and record["slices"]
    # Read-only, so that its attributes always say what its text says; to_dict() is a copy to change.
    for change in (lambda: record.slices[0].__setitem__("format", "x"), lambda: record.slices[0].update(),
                   lambda: record.slices[0].pop("format"), lambda: operator.setitem(record, "path", "x")):
        with pytest.raises(TypeError):
            change()
    copy = record.to_dict()
    copy["slices"][0]["format"] = "changed"
    assert record.slices[0].format == "PE32" and kestrel.map(files[0]) == record


def test_records_pickle_and_write_as_the_dicts_they_were(files):
    records = list(kestrel.map_many(files, jobs=2))
    assert all(isinstance(record, kestrel.Record) for record in records)
    assert records == [record_of(path) for path in files]
    assert all(isinstance(record, kestrel.Record) for record in kestrel.walk(files[:2]))
    for protocol in (2, pickle.HIGHEST_PROTOCOL):
        again = pickle.loads(pickle.dumps(records, protocol))
        assert again == records and [r.to_json() for r in again] == [r.to_json() for r in records]
    fields = records[0].slices[0]
    assert pickle.loads(pickle.dumps(fields)) == fields and type(pickle.loads(pickle.dumps(fields))) is kestrel.Fields
    for form in ("json", "csv", "text", "html"):
        ok = [record for record in records if record.status == "ok"] if form == "text" else records
        assert kestrel.write(ok, form) == kestrel.write([record.to_dict() for record in ok], form), form
    lines = cli_lines(*files)
    assert kestrel.write(records, "json").encode() == b"".join(lines)
    # Stored lines read back as dicts: a path that is not UTF-8 keeps its bytes through "path_bytes".
    assert kestrel.write([json.loads(line) for line in lines], "json").encode() == b"".join(lines)


def test_the_functions_pickle_by_name_as_dask_sends_them():
    for name in ("entropy", "statistics", "write", "open", "map", "map_json", "map_many", "walk"):
        function = getattr(kestrel, name)
        assert pickle.loads(pickle.dumps(function)) is function, name
        assert function.__name__ == name and function.__doc__.startswith(name + "(")
