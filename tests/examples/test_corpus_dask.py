"""examples/corpus_dask.py on a LocalCluster of two workers: its parts, read in order, hold the records
kestrel-cli map -r --json prints for the same corpus, by paths and with the bytes shipped to the workers.

CTest runs these with the module's build folder on PYTHONPATH."""

import json
import os
import subprocess
import sys

import pytest


# Set by CTest: the programs and the source tree.
CLI = os.environ["KESTREL_CLI"]
SAMPLE = os.environ["KESTREL_SAMPLE"]
EXAMPLE = os.path.join(os.environ["KESTREL_SOURCE_DIR"], "examples", "corpus_dask.py")


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """Nested folders of real and damaged executables, raw bytes, an empty file, a name that is not UTF-8,
    a link loop, a link to a file, a link to nothing and a FIFO."""
    root = tmp_path_factory.mktemp("corpus")
    elf = open(CLI, "rb").read()
    files = {
        "a/b/sample.exe": open(SAMPLE, "rb").read(),
        "a/b/kestrel-cli": elf,
        "a/c/damaged": elf[:3000],
        "a/raw.bin": bytes((i * 7919 + (i >> 8)) & 0xFF for i in range(20000)),
        "a/Zeros": bytes(5000),  # byte order puts it before "a/b"
        "empty": b"",
    }
    for name, content in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(content)
    (root / os.fsdecode(b"a/\xffname")).write_bytes(b"MZ")
    os.symlink(".", root / "loop")
    os.symlink("a/raw.bin", root / "link")
    os.symlink("missing", root / "a/dangling")
    os.mkfifo(root / "fifo")
    return root


def cli_records(*args):
    done = subprocess.run([CLI, "--json", "--quiet", "map", "-r", *map(str, args)],
                          capture_output=True, check=False)
    assert done.returncode == 0, done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


def run_example(out, *args):
    done = subprocess.run([sys.executable, EXAMPLE, "--out", str(out), *map(str, args)],
                          capture_output=True, text=True, check=False, timeout=300)
    assert done.returncode == 0, done.stderr
    summary = json.loads((out / "summary.json").read_text())
    records = []
    for part in summary["parts"]:
        records.extend(json.loads(line) for line in (out / part).read_text(encoding="utf-8").splitlines())
    return summary, records, done.stderr


def test_parts_hold_kestrel_clis_records_in_order(corpus, tmp_path):
    expected = cli_records(corpus)
    statuses = [record["status"] for record in expected]
    assert statuses.count("ok") == 7 and statuses.count("skipped") == 4
    summary, records, stderr = run_example(tmp_path, "--workers", "2", "--partition-size", "3", corpus)
    assert records == expected
    assert summary["workers"] == 2 and summary["partitions"] == 4
    assert (summary["files"], summary["failed"], summary["skipped"]) == (7, 0, 4)
    assert summary["bytes"] == sum(record["size"] for record in expected)
    assert stderr.splitlines()[-1].startswith("corpus_dask: 7 files, ")


def test_a_running_cluster_by_address_with_the_bytes_shipped(corpus, tmp_path):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=":0") as cluster:
        summary, records, _ = run_example(tmp_path, "--scheduler", cluster.scheduler_address, "--ship",
                                          "--partition-size", "4", "--follow", corpus)
    assert records == cli_records("--follow", corpus)
    assert summary["workers"] == 2 and summary["files"] == 8
