"""kestrel-dask as its users run it: on a LocalCluster, and on a scheduler and workers started as separate
processes on loopback, some of them killed or unable to import the module during the run. Whatever happens,
the folder either holds the records kestrel-cli map -r --json prints, in order, with a summary that lists
every part, or it holds no summary and the program says why.

CTest runs these with the module's build folder on PYTHONPATH."""

import hashlib
import json
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

# Set by CTest: the programs and the module's folder.
CLI = os.environ["KESTREL_CLI"]
SAMPLE = os.environ["KESTREL_SAMPLE"]
DASK = os.environ["KESTREL_DASK"]
MODULE_DIR = os.environ["PYTHONPATH"].split(os.pathsep)[0]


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


@pytest.fixture(scope="module")
def many(tmp_path_factory):
    """Enough files, one partition each, that a run is still going when a process is killed."""
    root = tmp_path_factory.mktemp("many")
    sample = open(SAMPLE, "rb").read()
    for i in range(300):
        (root / f"f{i:03d}.exe").write_bytes(sample + i.to_bytes(4, "little") * 2000)
    return root


def cli_records(*args, cwd=None):
    done = subprocess.run([CLI, "--json", "--quiet", "map", "-r", *map(str, args)], capture_output=True,
                          check=False, cwd=cwd)
    assert done.returncode in (0, 8), done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


def dask_command(out, *args):
    return [sys.executable, DASK, "--out", str(out), "--timeout", "10", *map(str, args)]


def run_dask(out, *args, cwd=None, code=0):
    done = subprocess.run(dask_command(out, *args), capture_output=True, text=True, check=False, timeout=120,
                          cwd=cwd)
    assert done.returncode == code, done.stderr
    return done


def read_run(out):
    """The records of a complete run, after checking its summary against the parts."""
    summary = json.loads((out / "summary.json").read_text())
    assert sorted(os.listdir(out)) == sorted(summary["parts"] + ["summary.json"])
    records = []
    for part, listed in zip(summary["parts"], summary["part_files"]):
        data = (out / part).read_bytes()
        assert listed == {"name": part, "records": data.count(b"\n"), "size": len(data),
                          "sha256": hashlib.sha256(data).hexdigest()}
        records.extend(json.loads(line) for line in data.decode("utf-8").splitlines())
    assert summary["records"] == len(records)
    return summary, records


def wait_for(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.02)


def part_since(out, since):
    """Whether a part written after since (in ns) is in out: one of this run, not of the run before, whose
    parts this one may be removing meanwhile."""
    for part in out.glob("part-*"):
        try:
            if part.stat().st_mtime_ns > since:
                return True
        except FileNotFoundError:
            pass
    return False


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Cluster:
    """A scheduler and workers, each a process of its own on loopback, started in an empty folder so that no
    relative path resolves there."""

    def __init__(self, folder):
        self.folder, self.workers = folder, []
        self.address = f"tcp://127.0.0.1:{free_port()}"
        port = self.address.rsplit(":", 1)[1]
        self.scheduler = self._start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", port,
                                      "--no-dashboard"], MODULE_DIR)
        # On a loaded machine a scheduler takes seconds to listen; the clients below give up sooner.
        wait_for(lambda: self._listening(int(port)), seconds=120)

    @staticmethod
    def _listening(port):
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", port)) == 0

    def _start(self, command, path):
        env = dict(os.environ, PYTHONPATH=path)
        return subprocess.Popen([sys.executable, "-m", *command], cwd=self.folder, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def add_worker(self, module=True):
        """A worker of one thread; without the module on its path when module is False."""
        self.workers.append(self._start(["distributed.cli.dask_worker", self.address, "--nthreads", "1",
                                         "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"],
                                        MODULE_DIR if module else ""))
        return self.workers[-1]

    def wait_for_workers(self, count):
        from distributed import Client

        with Client(self.address, timeout=60) as client:
            client.wait_for_workers(count, timeout=120)

    def close(self):
        for process in self.workers + [self.scheduler]:
            process.kill()
            process.wait()


@pytest.fixture
def cluster(tmp_path):
    folder = tmp_path / "cluster"
    folder.mkdir()
    started = Cluster(folder)
    yield started
    started.close()


def test_parts_hold_kestrel_clis_records_in_order_and_a_used_folder_is_refused(corpus, tmp_path):
    expected = cli_records(corpus)
    statuses = [record["status"] for record in expected]
    assert statuses.count("ok") == 7 and statuses.count("skipped") == 4
    done = run_dask(tmp_path, "--workers", "2", "--threads", "1", "--partition-size", "3", corpus)
    summary, records = read_run(tmp_path)
    assert records == expected
    assert summary["workers"] == 2 and summary["partitions"] == 4 and len(summary["run"]) == 32
    assert (summary["files"], summary["failed"], summary["skipped"]) == (7, 0, 4)
    assert summary["bytes"] == sum(record["size"] for record in expected)
    assert done.stderr.splitlines()[-1].startswith("kestrel-dask: 7 files, ")

    before = {name: (tmp_path / name).read_bytes() for name in os.listdir(tmp_path)}
    refused = run_dask(tmp_path, corpus, code=2)
    assert "holds an earlier run" in refused.stderr and "--overwrite" in refused.stderr
    assert {name: (tmp_path / name).read_bytes() for name in os.listdir(tmp_path)} == before


def test_relative_paths_on_workers_elsewhere_by_path_and_shipped(corpus, cluster, tmp_path):
    cluster.add_worker()
    cluster.add_worker()
    cluster.wait_for_workers(2)
    missing = "gone.exe"  # named, and not there when it is mapped
    expected = cli_records("a", "link", missing, cwd=corpus)
    assert expected[-1]["status"] == "open_error"
    for mode in ([], ["--ship"]):
        out = tmp_path / ("shipped" if mode else "paths")
        run_dask(os.path.relpath(out, corpus), "--scheduler", cluster.address, *mode, "a", "link", missing,
                 cwd=corpus, code=8)
        summary, records = read_run(out)
        assert records == expected, mode
        assert summary["workers"] == 2 and summary["failed"] == 1


def test_a_worker_killed_during_the_run_loses_nothing(many, cluster, tmp_path):
    out = tmp_path / "out"
    cluster.add_worker()
    victim = cluster.add_worker()
    cluster.wait_for_workers(2)
    running = subprocess.Popen(dask_command(out, "--scheduler", cluster.address, "--partition-size", "1",
                                            many), stderr=subprocess.PIPE, text=True)
    wait_for(lambda: any(name.startswith("part-") for name in (os.listdir(out) if out.exists() else ())))
    victim.kill()
    assert not (out / "summary.json").exists(), "the run ended before the worker was killed"
    assert running.wait(timeout=120) == 0, running.stderr.read()
    summary, records = read_run(out)
    assert records == cli_records(many)
    assert summary["partitions"] == 300


def test_a_killed_scheduler_or_an_interrupt_leaves_no_summary_and_a_rerun_replaces_it(many, cluster, tmp_path):
    out = tmp_path / "out"
    cluster.add_worker()
    cluster.wait_for_workers(1)
    for stop in ("scheduler", "interrupt"):
        launched = time.time_ns()
        running = subprocess.Popen(dask_command(out, "--overwrite", "--scheduler", cluster.address,
                                                "--partition-size", "1", many),
                                   stderr=subprocess.PIPE, text=True)
        wait_for(lambda: part_since(out, launched))
        if stop == "scheduler":
            cluster.scheduler.kill()
        else:
            running.send_signal(signal.SIGINT)
        code = running.wait(timeout=60)
        stderr = running.stderr.read()
        assert code == (1 if stop == "scheduler" else 130), (stop, stderr)
        said = "lost the scheduler" if stop == "scheduler" else "interrupted; "
        assert any(line.startswith("kestrel-dask: " + said) for line in stderr.splitlines()), stderr
        assert not (out / "summary.json").exists()
        if stop == "scheduler":
            cluster.close()
            cluster.__init__(cluster.folder)
            cluster.add_worker()
            cluster.wait_for_workers(1)

    refused = run_dask(out, "--scheduler", cluster.address, many, code=2)
    assert "holds an earlier run" in refused.stderr
    run_dask(out, "--overwrite", "--scheduler", cluster.address, many)
    _, records = read_run(out)
    assert records == cli_records(many)


def test_a_worker_without_the_module_is_named_and_left_out(corpus, cluster, tmp_path):
    cluster.add_worker(module=False)
    cluster.wait_for_workers(1)
    alone = run_dask(tmp_path / "alone", "--scheduler", cluster.address, corpus, code=1)
    assert "no worker can map" in alone.stderr and "tcp://127.0.0.1:" in alone.stderr
    assert "ModuleNotFoundError" in alone.stderr
    assert not (tmp_path / "alone" / "summary.json").exists()

    cluster.add_worker()
    cluster.wait_for_workers(2)
    helped = run_dask(tmp_path / "helped", "--scheduler", cluster.address, "--partition-size", "1", corpus)
    _, records = read_run(tmp_path / "helped")
    assert records == cli_records(corpus)
    assert "cannot map (ModuleNotFoundError" in helped.stderr


def test_no_worker_or_no_scheduler_is_a_clear_error_after_the_timeout(corpus, cluster, tmp_path):
    for address, said in ((cluster.address, "no worker joined the scheduler"),
                          (f"tcp://127.0.0.1:{free_port()}", "cannot reach the scheduler")):
        started = time.monotonic()
        done = subprocess.run(dask_command(tmp_path / "out", "--overwrite", "--timeout", "2", "--scheduler",
                                           address, corpus), capture_output=True, text=True, timeout=60)
        assert done.returncode == 1 and said in done.stderr, done.stderr
        assert time.monotonic() - started < 20
