"""kestrel-cli map's text table on a terminal of 80 columns (a pty), as a person reads it: every line fits,
names are shortened in the middle, verdicts and reasons keep their words whole; --wide and a pipe keep every
character, -v every reason.

CTest runs these with kestrel-cli's path in the environment."""

import fcntl
import json
import os
import pty
import struct
import subprocess
import termios

CLI = os.environ["KESTREL_CLI"]
VERDICTS = {"empty", "padding", "text", "code", "data", "encoded", "compressed", "random"}


def on_terminal(*args, columns=80):
    """kestrel-cli's standard output when it is a terminal of that many columns (COLUMNS unset)."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    env = {key: value for key, value in os.environ.items() if key != "COLUMNS"}
    process = subprocess.Popen([CLI, "-q", *map(str, args)], stdout=follower, stderr=subprocess.DEVNULL, env=env)
    os.close(follower)
    chunks = []
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the terminal is closed once the program ends
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(leader)
    assert process.wait() == 0
    return b"".join(chunks).decode("utf-8").replace("\r\n", "\n").splitlines()


def piped(*args):
    return subprocess.run([CLI, "-q", *map(str, args)], capture_output=True, check=True).stdout.decode()


def test_the_table_fits_80_columns_with_names_shortened_and_words_whole(samples):
    files = [samples["long_name.elf"], samples["sample.exe"], samples["program.exe"]]
    lines = on_terminal("map", *files)
    assert lines and all(len(line) <= 80 for line in lines), max(lines, key=len)
    # The 1100-character name, shortened in the middle: its start and its end with "…" between.
    assert any(".nnnn" in line and "\u2026nnnn" in line for line in lines)
    # Every region row still names its verdict whole, and its reason follows, whole words, under it.
    records = [json.loads(line) for line in piped("--json", "map", *files).splitlines()]
    reasons = [region["reasons"][0] for record in records for slice_ in record["slices"]
               for region in slice_["regions"] if region.get("reasons")]
    rows = [line for line in lines if line.startswith("  ") and line.split()[0] in
            ("header", "table", "section", "segment", "gap", "overlay", "certificate", "raw")]
    assert len(rows) == len(reasons)
    assert all(row.split()[-1] in VERDICTS for row in rows), [row for row in rows if row.split()[-1] not in VERDICTS]
    text = " ".join(" ".join(line.split()) for line in lines)
    for reason in reasons:
        assert reason in text, reason


def test_wide_and_a_pipe_keep_every_character_and_verbose_every_reason(samples):
    file = samples["sample.exe"]
    wide = on_terminal("map", "--wide", file)
    assert "\n".join(wide) + "\n" == piped("map", file)
    assert max(len(line) for line in wide) > 80
    record = json.loads(piped("--json", "map", file))
    every = [reason for slice_ in record["slices"] for region in slice_["regions"] for reason in region["reasons"]]
    assert len(every) > len(record["slices"][0]["regions"]), "some region has more than one reason"
    verbose = " ".join(" ".join(line.split()) for line in on_terminal("map", "-v", file))
    for reason in every:
        assert reason in verbose, reason
    brief = " ".join(" ".join(line.split()) for line in on_terminal("map", file))
    assert not all(reason in brief for reason in every)
