#!/usr/bin/python3
"""Maps a corpus on a Dask cluster: kestrel.map on every file, one JSON Lines file per partition, a summary.

    examples/corpus_dask.py --out DIR [--scheduler ADDRESS] [--workers N] [--threads N]
                            [--partition-size N] [--follow] [--ship] PATH...

The folders given are walked as `kestrel-cli map -r` walks them (names sorted byte by byte, depth first; links
inside folders skipped unless --follow; every folder walked once; special files skipped), and the paths go
into a Dask bag of partitions of --partition-size paths in that order. Each partition is mapped on a worker
(kestrel.map for each file, the module's threads running without the interpreter lock) and written as
DIR/part-NNNNN.jsonl: read in order, the parts hold the records `kestrel-cli map -r --json` prints. DIR/summary.json
counts files, bytes, failures, skipped paths and time.

Without --scheduler a LocalCluster of --workers processes runs on this machine. With --scheduler ADDRESS (e.g.
tcp://10.0.0.5:8786) the partitions go to that cluster: its workers need the kestrel module and either the
paths (on storage every worker mounts at the same place, with DIR) or, with --ship, the bytes: the client then
reads each file and sends it with its partition, and the workers write their parts into DIR as they see it.
"""

import argparse
import json
import os
import stat
import sys
import tempfile
import time

NOT_FOLLOWED = "symbolic link, not followed (--follow follows)"
WALKED = "a folder already walked (a link loop, or a second way to it)"
SPECIAL = ((stat.S_ISFIFO, "named pipe"), (stat.S_ISSOCK, "socket"), (stat.S_ISCHR, "character device"),
           (stat.S_ISBLK, "block device"))


def spelled(record):
    """The record with its path as kestrel-cli spells it: "path" in UTF-8 (U+FFFD for bytes that are not) and,
    for a path that is not UTF-8, "path_bytes" beside it (bytes 0x20 to 0x7E but the backslash as they are,
    every other as \\xNN)."""
    raw = os.fsencode(record["path"])
    head = {"path": raw.decode("utf-8", "replace")}
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError:
        head["path_bytes"] = "".join(chr(b) if 0x20 <= b <= 0x7E and b != 0x5C else f"\\x{b:02X}" for b in raw)
    return {**head, **{key: value for key, value in record.items() if key not in ("path", "path_bytes")}}


def noted(path, status, error):
    """The record of a path that is not mapped, as kestrel-cli writes it once spelled."""
    return {"path": path, "status": status, "size": 0, "error": error}


def walk(operands, follow):
    """[(path, size, record)] in kestrel-cli map -r's order: record None for a file to map, else the record
    of a path skipped or failed."""
    entries, visited = [], set()

    def listing(path):
        """The folder's entries, sorted, each with what lstat (and for a followed link stat) said, or None
        when the folder is not walked (its record added)."""
        try:
            fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        except OSError as error:
            entries.append((path, 0, noted(path, "open_error", os.strerror(error.errno))))
            return None
        try:
            info = os.fstat(fd)
            if (info.st_dev, info.st_ino) in visited:
                entries.append((path, 0, noted(path, "skipped", WALKED)))
                return None
            visited.add((info.st_dev, info.st_ino))
            listed = []
            for name in sorted(os.listdir(fd), key=os.fsencode):
                try:
                    found = os.stat(name, dir_fd=fd, follow_symlinks=False)
                except OSError as error:  # gone since the folder was listed
                    listed.append((name, False, None, error))
                    continue
                link, error = stat.S_ISLNK(found.st_mode), None
                if link and follow:
                    try:
                        found = os.stat(name, dir_fd=fd)
                    except OSError as failure:
                        error = failure
                listed.append((name, link, found, error))
            return iter(listed)
        finally:
            os.close(fd)

    def join(folder, name):
        return folder + name if folder.endswith("/") else folder + "/" + name

    for operand in operands:
        try:
            is_folder = stat.S_ISDIR(os.stat(operand).st_mode)
        except OSError:
            is_folder = False
        if not is_folder:
            entries.append((operand, 0, None))  # kestrel.map says what is wrong with it, if anything
            continue
        items = listing(operand)
        stack = [] if items is None else [(operand, items)]
        while stack:
            folder, items = stack[-1]
            item = next(items, None)
            if item is None:
                stack.pop()
                continue
            name, link, info, error = item
            path = join(folder, name)
            if link and not follow:
                entries.append((path, 0, noted(path, "skipped", NOT_FOLLOWED)))
            elif error is not None:
                # A link to nothing is no failure; an entry gone since its folder was listed is.
                reason = ("symbolic link: " if link else "") + os.strerror(error.errno)
                entries.append((path, 0, noted(path, "skipped" if link else "open_error", reason)))
            elif stat.S_ISDIR(info.st_mode):
                items = listing(path)
                if items is not None:
                    stack.append((path, items))
            elif stat.S_ISREG(info.st_mode):
                entries.append((path, info.st_size, None))
            else:
                kind = next((name for test, name in SPECIAL if test(info.st_mode)), "not a regular file")
                entries.append((path, 0, noted(path, "skipped", kind)))
    return entries


def write_part(out, index, records):
    """Writes one partition's records as DIR/part-NNNNN.jsonl (whole or not at all) and returns its tallies."""
    tallies = {"records": 0, "files": 0, "bytes": 0, "failed": 0, "skipped": 0}
    name = os.path.join(out, f"part-{index:05d}.jsonl")
    with open(name + ".partial", "w", encoding="utf-8") as part:
        for record, mapped in records:
            record = spelled(record)
            part.write(json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n")
            tallies["records"] += 1
            tallies["files"] += mapped
            tallies["bytes"] += record.get("size", 0)
            tallies["failed"] += record["status"] not in ("ok", "skipped")
            tallies["skipped"] += record["status"] == "skipped"
    os.replace(name + ".partial", name)
    return tallies


def map_partition(entries, index, out):
    """On a worker: maps the partition's files by path."""
    import kestrel

    return write_part(out, index, ((kestrel.map(path) if record is None else record, record is None)
                                   for path, _, record in entries))


def map_shipped(entries, index, out):
    """On a worker: maps files sent as bytes, each through a temporary file; records keep the original path."""
    import kestrel

    def mapped():
        for path, content, record in entries:
            if record is not None:
                yield record, content is not None
                continue
            with tempfile.NamedTemporaryFile(prefix="kestrel-shipped-") as copy:
                copy.write(content)
                copy.flush()
                record = kestrel.map(copy.name)
            record["path"] = path
            yield record, True

    return write_part(out, index, mapped())


def shipped(entries):
    """The partition with each file's bytes read here, or its open error as kestrel.map would record it."""
    ready = []
    for path, _, record in entries:
        if record is not None:
            ready.append((path, None, record))
            continue
        try:
            with open(path, "rb") as f:
                ready.append((path, f.read(), None))
        except OSError as error:
            ready.append((path, None, noted(path, "open_error", os.strerror(error.errno))))
    return ready


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("paths", nargs="+", metavar="PATH")
    parser.add_argument("--out", required=True, help="folder for part-NNNNN.jsonl and summary.json")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, help="LocalCluster: worker processes (default: Dask's choice)")
    parser.add_argument("--threads", type=int, help="LocalCluster: threads per worker")
    parser.add_argument("--partition-size", type=int, default=256, help="paths per partition (256)")
    parser.add_argument("--follow", action="store_true", help="follow links met inside folders")
    parser.add_argument("--ship", action="store_true", help="send the files' bytes to the workers")
    args = parser.parse_args()

    import dask
    import dask.bag
    from distributed import Client, LocalCluster, as_completed

    start = time.perf_counter()
    os.makedirs(args.out, exist_ok=True)
    entries = walk(args.paths, args.follow)
    size = max(1, args.partition_size)
    parts = [entries[i:i + size] for i in range(0, len(entries), size)]

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        # The scheduler's web server on a free port: with no address it takes 8787 and warns on stderr when
        # another cluster on this machine has it.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads, dashboard_address=":0")
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        if args.ship:
            # At most two partitions per worker are read and in flight at once.
            tallies, queue, pending = [], as_completed(), iter(enumerate(parts))
            for index, part in pending:
                queue.add(client.submit(map_shipped, shipped(part), index, args.out, pure=False))
                if queue.count() >= 2 * max(1, workers):
                    tallies.append(next(queue).result())
            tallies.extend(future.result() for future in queue)
        else:
            # from_sequence cuts the paths into partitions in order, so the parts read in order are the run.
            delayed = dask.bag.from_sequence(entries, partition_size=size).to_delayed() if entries else []
            tallies = dask.compute(*(dask.delayed(map_partition)(part, index, args.out)
                                     for index, part in enumerate(delayed)))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    summary = {key: sum(t[key] for t in tallies) for key in ("records", "files", "bytes", "failed", "skipped")}
    summary.update(partitions=len(tallies), workers=workers, seconds=round(time.perf_counter() - start, 3),
                   parts=[f"part-{i:05d}.jsonl" for i in range(len(tallies))])
    with open(os.path.join(args.out, "summary.json"), "w", encoding="utf-8") as out:
        json.dump(summary, out, indent=1)
    print(f"corpus_dask: {summary['files']} files, {summary['bytes'] / 2**20:.1f} MiB, {summary['failed']} failed, "
          f"{summary['skipped']} skipped, {summary['seconds']:.2f} s ({len(tallies)} partitions on {workers} "
          f"workers)", file=sys.stderr)
    return 8 if summary["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
