"""kestrel.walk against kestrel-cli map -r --json over a small tree of files, folders, links and a FIFO."""

import json
import os
import subprocess

import pytest

import kestrel


@pytest.fixture
def tree(tmp_path, samples):
    root = tmp_path / "tree"
    (root / "b" / "deep").mkdir(parents=True)
    (root / "a.bin").write_bytes(os.urandom(3000))
    (root / "b" / "program.elf").write_bytes(samples["program.elf"].read_bytes())
    (root / "b" / "deep" / "text.txt").write_text("kestrel walks folders\n" * 200)
    (root / "b" / "empty").write_bytes(b"")
    (root / "link_to_a").symlink_to(root / "a.bin")
    (root / "b" / "loop").symlink_to(root)  # a second way into the tree
    os.mkfifo(root / "fifo")
    return root


def cli_lines(*args):
    done = subprocess.run([os.environ["KESTREL_CLI"], "map", "--json", "-q", *map(str, args)],
                          capture_output=True, text=True)
    return [json.loads(line) for line in done.stdout.splitlines()]


@pytest.mark.parametrize("follow", [False, True])
@pytest.mark.parametrize("jobs", [1, 4])
def test_walk_yields_the_records_of_map_r_in_its_order(tree, samples, follow, jobs):
    operands = [tree, samples["raw.bin"]]
    expected = cli_lines("-r", *(["--follow"] if follow else []), *operands)
    records = list(kestrel.walk(operands, follow=follow, jobs=jobs))
    assert records == expected
    statuses = {os.path.relpath(r["path"], tree): r["status"] for r in records if r["path"].startswith(str(tree))}
    # The links inside the tree are skipped without follow; followed, the loop back into it is still skipped.
    assert statuses["fifo"] == "skipped"
    assert statuses["link_to_a"] == ("ok" if follow else "skipped")
    assert statuses["b/loop"] == "skipped"
    assert statuses["b/deep/text.txt"] == "ok"


def test_walk_takes_one_path_and_maps_without_recursion_as_map_does(tree):
    assert list(kestrel.walk(tree / "a.bin")) == cli_lines(tree / "a.bin")
    assert list(kestrel.walk([tree], recursive=False)) == cli_lines(tree)
    assert list(kestrel.walk(str(tree / "b" / "deep"))) == cli_lines("-r", tree / "b" / "deep")
    assert "walk" in kestrel.__all__
