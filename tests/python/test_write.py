"""kestrel.write: the records map() gives, written by kestrel-cli map's own writers."""

import io
import os
import subprocess

import pytest

import kestrel
from conftest import record_of


def _cli_output(*args):
    return subprocess.run([os.environ["KESTREL_CLI"], "-q", *map(str, args)], capture_output=True).stdout.decode()


def test_write_gives_what_kestrel_cli_map_prints_for_the_same_files(samples, tmp_path):
    paths = [samples["program.exe"], samples["long_name.elf"], tmp_path / "missing", samples["raw.bin"]]
    records = [record_of(path) for path in paths]
    assert kestrel.write(records, "json") == _cli_output("--json", "map", *paths)
    assert kestrel.write(records, "csv") == _cli_output("--csv", "map", *paths)
    # Text: the tables, with a line for the file that failed where kestrel-cli says it on stderr.
    ok = [path for path, record in zip(paths, records) if record["status"] == "ok"]
    assert kestrel.write([r for r in records if r["status"] == "ok"], "text") == _cli_output("map", *ok)
    # The report's page over the same records, as kestrel-cli report draws it without curves.
    page = kestrel.write(records, "html")
    assert page.startswith("<!DOCTYPE html>") and '"kind":"report"' in page.replace(" ", "")
    out = io.StringIO(newline="")
    assert kestrel.write(iter(records), "csv", out) is None
    assert out.getvalue() == _cli_output("--csv", "map", *paths)


def test_write_refuses_an_unknown_format_or_a_record_it_cannot_read(samples):
    record = kestrel.map(samples["program.exe"])
    with pytest.raises(kestrel.ArgumentError):
        kestrel.write([record], "xml")
    with pytest.raises(kestrel.ArgumentError):
        kestrel.write([dict(record, slices=[{"format": "ELF99"}])], "csv")
