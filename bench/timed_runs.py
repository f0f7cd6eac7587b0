#!/usr/bin/env python3
"""Times two commands against each other, alternating runs.

    timed_runs.py --runs N --name NAME --ours CMD... --theirs CMD...

Each command is run N times, ours then theirs then ours ..., with standard
output to /dev/null (or to the file after a lone ">" argument) and standard
error kept. Each run's wall time, CPU time (user + system) and peak resident
memory come from wait4(). Prints one line of medians and the ratios (theirs
over ours: above 1, ours is faster or smaller), and with --markdown FILE
appends the same as a table row.

Exits 1 if any run fails, naming the command and its status.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def split_commands(argv):
    """--ours a b c --theirs d e f: the two argument lists, the rest parsed normally."""
    rest, ours, theirs = [], None, None
    current = rest
    for arg in argv:
        if arg == "--ours":
            ours = current = []
        elif arg == "--theirs":
            theirs = current = []
        else:
            current.append(arg)
    return rest, ours, theirs


def run_once(command):
    """(wall seconds, cpu seconds, peak KiB) of one run of command."""
    args, output = command, os.devnull
    if ">" in args:
        at = args.index(">")
        args, output = args[:at], args[at + 1]
    with open(output, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(args, stdout=out)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"timed_runs.py: {' '.join(args)} failed with status {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    rest, ours, theirs = split_commands(sys.argv[1:])
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--name", required=True)
    parser.add_argument("--markdown")
    options = parser.parse_args(rest)
    if not ours or not theirs:
        parser.error("--ours and --theirs each need a command")

    runs = {"ours": [], "theirs": []}
    for _ in range(options.runs):
        runs["ours"].append(run_once(ours))
        runs["theirs"].append(run_once(theirs))

    def medians(key):
        return [statistics.median(r[i] for r in runs[key]) for i in range(3)]

    o, t = medians("ours"), medians("theirs")
    print(f"{options.name}: ours {o[0] * 1e3:.0f} ms wall, {o[1] * 1e3:.0f} ms CPU, {o[2] / 1024:.0f} MiB peak; "
          f"FFmpeg {t[0] * 1e3:.0f} ms wall, {t[1] * 1e3:.0f} ms CPU, {t[2] / 1024:.0f} MiB peak; "
          f"FFmpeg / ours: wall {t[0] / o[0]:.1f}x, CPU {t[1] / o[1]:.1f}x, memory {t[2] / o[2]:.1f}x "
          f"(medians of {options.runs})")
    if options.markdown:
        with open(options.markdown, "a") as md:
            md.write(f"| {options.name} | {o[0] * 1e3:.0f} ms | {o[1] * 1e3:.0f} ms | {o[2] / 1024:.0f} MiB "
                     f"| {t[0] * 1e3:.0f} ms | {t[1] * 1e3:.0f} ms | {t[2] / 1024:.0f} MiB "
                     f"| {t[0] / o[0]:.1f}x | {t[1] / o[1]:.1f}x | {t[2] / o[2]:.1f}x |\n")


if __name__ == "__main__":
    main()
