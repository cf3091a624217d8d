#!/usr/bin/env python3
"""Damage sweep: archives a few small files at some levels, with and without
the integrity record (--bare), then extracts, each in a fresh directory,
every copy of each archive
  - cut short by 1 to N bytes (every cut),
  - with one bit flipped in its first FLIP_BYTES bytes (every bit),
  - with one bit flipped in its header (every bit of every byte through the
    byte 26), made again with each of several file times (the record's
    bytes, and so where a byte 26 falls in it, change with them),
  - with bytes appended (9 bytes, 1000 bytes, a second copy of the archive).
Counts the runs, the runs that left a wrong file under a stored name (or
any other name: a damaged name, a temporary file), and the runs that ended
with exit status 0 although the archive was damaged (every case damages
it). The figures are given per kind of damage. Without the record a
changed byte can go unnoticed: those figures are given apart, and only the
runs of archives with the record decide the exit status.

  tools/damage-sweep.py BINARY FILE... [--levels 0,1,4] [--flip-bytes 300]
                        [--times 3] [--jobs 4] [--variants record,bare]
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile


def run_case(binary, archive_bytes, originals, work):
    os.makedirs(work)
    with open(os.path.join(work, "a.nvk"), "wb") as f:
        f.write(archive_bytes)
    try:
        r = subprocess.run([binary, "a.nvk"], cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=120)
        status = r.returncode
    except subprocess.TimeoutExpired:
        status = "timeout"
    wrong = 0
    for name, data in originals.items():
        path = os.path.join(work, name)
        if os.path.lexists(path):
            with open(path, "rb") as f:
                if f.read() != data:
                    wrong += 1
    # Anything else written besides the archive (a damaged name, a temporary
    # file left).
    left = [n for n in os.listdir(work) if n not in originals and n != "a.nvk"]
    shutil.rmtree(work)
    return status, wrong, left


def make_archive(binary, src, names, level, bare, mtime):
    for name in names:
        os.utime(os.path.join(src, name), ns=(mtime, mtime))
    out = "made.nvk"
    path = os.path.join(src, out)
    if os.path.exists(path):
        os.remove(path)
    args = [binary] + (["--bare"] if bare else []) + ["-" + level, out] + names
    subprocess.run(args, cwd=src, check=True, stdout=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def flipped(archive, positions):
    for i in positions:
        for bit in range(8):
            b = bytearray(archive)
            b[i] ^= 1 << bit
            yield bytes(b), "bit %d of byte %d flipped" % (bit, i)


def cases_for(binary, src, names, level, bare, flip_bytes, times):
    """(kind, label, bytes) of every damaged copy."""
    base_time = 1700000000 * 10**9
    archive = make_archive(binary, src, names, level, bare, base_time)
    record_length = 0 if bare else 52 + 28 * len(names)
    record_start = len(archive) - record_length
    for n in range(len(archive)):
        if bare:
            kind = "cut"
        else:
            kind = ("cut leaving part of the record" if n > record_start else
                    "cut at the record's start" if n == record_start else "cut taking all of the record")
        yield kind, "cut to %d bytes" % n, archive[:n]
    for damaged, label in flipped(archive, range(min(flip_bytes, len(archive)))):
        yield "flip", label, damaged
    for t in range(times):
        mtime = base_time + t * 86400 * 10**9 + t * 123456789
        made = archive if t == 0 else make_archive(binary, src, names, level, bare, mtime)
        header_end = made.index(b"\x1a") + 1
        for damaged, label in flipped(made, range(header_end)):
            yield "header flip", "time %d, %s" % (t, label), damaged
    for label, tail in (("9 bytes appended", bytes(range(1, 10))), ("1000 bytes appended", b"\x5a" * 1000),
                        ("a second copy appended", archive)):
        yield "append", label, archive + tail
    yield "append", "cut by one, 9 bytes appended", archive[:-1] + bytes(range(1, 10))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("binary")
    p.add_argument("files", nargs="+")
    p.add_argument("--levels", default="0,1,4")
    p.add_argument("--flip-bytes", type=int, default=300)
    p.add_argument("--times", type=int, default=3)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--variants", default="record,bare")
    a = p.parse_args()
    binary = os.path.abspath(a.binary)
    root = tempfile.mkdtemp(prefix="nuvok-sweep-")
    originals = {}
    for path in a.files:
        with open(path, "rb") as f:
            originals[os.path.basename(path)] = f.read()
    src = os.path.join(root, "src")
    os.makedirs(src)
    for name, data in originals.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    names = list(originals)
    fields = ("runs", "wrong", "exit0", "left", "odd")
    totals = {v: dict.fromkeys(fields, 0) for v in a.variants.split(",")}
    try:
        for variant in a.variants.split(","):
            bare = variant == "bare"
            for level in a.levels.split(","):
                cases = list(cases_for(binary, src, names, level, bare, a.flip_bytes, a.times))
                counts = dict.fromkeys(fields, 0)
                kinds = {}
                with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
                    futures = [pool.submit(run_case, binary, c, originals,
                                           os.path.join(root, "%s-L%s-%d" % (variant, level, k)))
                               for k, (_, _, c) in enumerate(cases)]
                    for (kind, label, _), fut in zip(cases, futures):
                        status, wrong, left = fut.result()
                        c = kinds.setdefault(kind, [0, 0, 0, 0])
                        c[0] += 1
                        c[1] += wrong > 0
                        c[2] += status == 0
                        c[3] += len(left) > 0
                        if (wrong or status != 1 or left) and not bare:
                            print("  %s, level %s, %s: exit %s, %d wrong, left %s"
                                  % (variant, level, label, status, wrong, left))
                        counts["runs"] += 1
                        counts["wrong"] += wrong > 0
                        counts["exit0"] += status == 0
                        counts["left"] += len(left) > 0
                        counts["odd"] += status not in (0, 1)
                print("%s, level %s: %d runs: wrong file under a stored name %d, exit 0 on damage %d, "
                      "other names left %d, exit other than 0/1 %d"
                      % (variant, level, counts["runs"], counts["wrong"], counts["exit0"], counts["left"],
                         counts["odd"]))
                for kind, (n, wrong, exit0, left) in kinds.items():
                    print("  %s: %d runs, wrong file %d, exit 0 %d, other names left %d" % (kind, n, wrong, exit0, left))
                for k in fields:
                    totals[variant][k] += counts[k]
                sys.stdout.flush()
        for variant, t in totals.items():
            print("all %s: %d runs, wrong file under a stored name %d, exit 0 on damage %d, other names left %d, "
                  "exit other than 0/1 %d" % (variant, t["runs"], t["wrong"], t["exit0"], t["left"], t["odd"]))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    r = totals.get("record", dict.fromkeys(fields, 0))
    odd = sum(t["odd"] for t in totals.values())
    return 0 if r["wrong"] == 0 and r["exit0"] == 0 and r["left"] == 0 and odd == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
