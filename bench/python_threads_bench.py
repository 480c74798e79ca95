#!/usr/bin/python3
"""Python threads scanning in parallel: two threads, each deep-scanning a file of its own, against one scan.

    PYTHONPATH=build/python bench/python_threads_bench.py [--rounds 9] [--length 0x100000]

Each round times one scan alone, then two threads each running the same scan on its own file, and two
threads that take turns (a lock around each scan: what a process-wide setting made them do). Every scan runs
one scan thread, so that two Python threads can use two cores. Prints the median ratio of each pair to the
scan alone, taken round by round: about 1.0 means the threads ran in parallel, about 2.0 that they took
turns. Not run by CI: the figures mean something only on a quiet machine.
"""

import argparse
import os
import statistics
import tempfile
import threading
import time

import kestrel


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--length", type=lambda text: int(text, 0), default=0x100000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        files = []
        for name in ("a.bin", "b.bin"):
            path = os.path.join(folder, name)
            with open(path, "wb") as out:
                out.write(os.urandom(args.length + 0x1000))
            files.append(kestrel.open(path))
        turns = threading.Lock()

        def scan(file):
            file.deep(0, args.length, 0x100, 1, 7.9, 1)

        def scan_in_turn(file):
            with turns:
                scan(file)

        def seconds(work):
            start = time.perf_counter()
            work()
            return time.perf_counter() - start

        def both(work):
            threads = [threading.Thread(target=work, args=(file,)) for file in files]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()

        parallel, taking_turns = [], []
        for _ in range(args.rounds):
            parallel.append(seconds(lambda: both(scan)) / seconds(lambda: scan(files[0])))
            taking_turns.append(seconds(lambda: both(scan_in_turn)) / seconds(lambda: scan(files[0])))
        print(f"two threads / one scan: {statistics.median(parallel):.2f} "
              f"(taking turns: {statistics.median(taking_turns):.2f}), median of {args.rounds} rounds")


if __name__ == "__main__":
    main()
