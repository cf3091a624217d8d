#!/usr/bin/env python3
"""Damage sweep: archives a few small files at some levels, then extracts
every copy of each archive cut short by 1 to N bytes (every cut) and every
copy with one bit flipped in its first FLIP_BYTES bytes, each in a fresh
directory. Counts the runs, the runs that left a wrong file under a stored
name, and the runs that ended with exit status 0 although the archive was
damaged (every cut and every flip damages it). The figures are given
apart for flips, for cuts that leave part of the integrity record, and for
cuts that take all of it (the archive is then one without a record, which
extracts unverified with a notice; a cut exactly at the record's start
leaves a complete archive of that kind).

  tools/damage-sweep.py BINARY FILE... [--levels 0,1,4] [--flip-bytes 300] [--jobs 4]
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
    # Anything else written besides the archive (temporary files left).
    left = [n for n in os.listdir(work) if n not in originals and n != "a.nvk"]
    shutil.rmtree(work)
    return status, wrong, left


def main():
    p = argparse.ArgumentParser()
    p.add_argument("binary")
    p.add_argument("files", nargs="+")
    p.add_argument("--levels", default="0,1,4")
    p.add_argument("--flip-bytes", type=int, default=300)
    p.add_argument("--jobs", type=int, default=4)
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
    totals = {"runs": 0, "wrong": 0, "exit0": 0, "left": 0, "odd": 0}
    try:
        for level in a.levels.split(","):
            name = "L%s.nvk" % level
            subprocess.run([binary, "-" + level, name] + list(originals), cwd=src, check=True,
                           stdout=subprocess.DEVNULL)
            with open(os.path.join(src, name), "rb") as f:
                archive = f.read()
            cases = [archive[:n] for n in range(len(archive))]
            labels = ["cut to %d bytes" % n for n in range(len(archive))]
            for i in range(min(a.flip_bytes, len(archive))):
                for bit in range(8):
                    b = bytearray(archive)
                    b[i] ^= 1 << bit
                    cases.append(bytes(b))
                    labels.append("bit %d of byte %d flipped" % (bit, i))
            counts = {"runs": 0, "wrong": 0, "exit0": 0, "left": 0, "odd": 0}
            record_start = len(archive) - (52 + 28 * len(originals))
            kinds = {}
            with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
                futures = [pool.submit(run_case, binary, c, originals, os.path.join(root, "L%s-%d" % (level, k)))
                           for k, c in enumerate(cases)]
                for k, (label, fut) in enumerate(zip(labels, futures)):
                    status, wrong, left = fut.result()
                    kind = ("flip" if k >= len(archive) else
                            "cut leaving part of the record" if k > record_start else
                            "cut at the record's start" if k == record_start else "cut taking all of the record")
                    c = kinds.setdefault(kind, [0, 0, 0])
                    c[0] += 1
                    c[1] += wrong > 0
                    c[2] += status == 0
                    if wrong or status != 1 or left:
                        print("  level %s, %s: exit %s, %d wrong, left %s" % (level, label, status, wrong, left))
                    counts["runs"] += 1
                    counts["wrong"] += wrong > 0
                    counts["exit0"] += status == 0
                    counts["left"] += len(left) > 0
                    counts["odd"] += status not in (0, 1)
            print("level %s: archive %d bytes, %d runs (%d cuts, %d flips): wrong file under a stored name %d, "
                  "exit 0 on damage %d, files left over %d, exit other than 0/1 %d"
                  % (level, len(archive), counts["runs"], len(archive), counts["runs"] - len(archive),
                     counts["wrong"], counts["exit0"], counts["left"], counts["odd"]))
            for kind, (n, wrong, exit0) in kinds.items():
                print("  %s: %d runs, wrong file %d, exit 0 %d" % (kind, n, wrong, exit0))
            for k in totals:
                totals[k] += counts[k]
        print("all: %d runs, wrong file under a stored name %d, exit 0 on damage %d, files left over %d, "
              "exit other than 0/1 %d" % (totals["runs"], totals["wrong"], totals["exit0"], totals["left"],
                                          totals["odd"]))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0 if totals["wrong"] == 0 and totals["exit0"] == 0 and totals["odd"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
