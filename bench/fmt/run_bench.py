#!/usr/bin/env python3
"""Whole-program throughput of vessun-fmt (normal output and --check) on
generated configurations of 1 MB and 10 MB and on pathological inputs, side
by side with `caddy fmt` on Caddyfiles of the same sizes; then wall time and
peak memory of both on one site block of 1,000,000 directives (indented
with spaces, and with a tab) and on the
generated configurations, on all cores and on one (`taskset`, and
GOMAXPROCS=1 for caddy).

    bench/fmt/run_bench.py [--bin build/bin] [--runs 5]

Each figure is the median wall time of the runs after one warm-up run; the
peak is the largest resident set of the normal runs. The ratios are
vessun-fmt's throughput (normal output, and --check) over caddy fmt's.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1_000_000


def run_once(command, env=None):
    """Wall time in seconds and peak resident memory in MB of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=env)
    _, status, usage = os.wait4(process.pid, 0)
    # Reaped here, so the Popen object must not wait for it again.
    process.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - start, usage.ru_maxrss / 1024


def timed(command, runs, peaks=None, env=None):
    times = []
    for i in range(runs + 1):
        elapsed, peak = run_once(command, env)
        if i > 0:
            times.append(elapsed)
            if peaks is not None:
                peaks.append(peak)
    return statistics.median(times)


def generate(command, path):
    with open(path, "wb") as out:
        subprocess.run(command, stdout=out, check=True)
    return os.path.getsize(path)


def pathological(directory):
    """Inputs that stress one part of the road each."""
    cases = {}

    def write(name, text):
        path = os.path.join(directory, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        cases[name] = path

    # One directive continued over 200 000 lines.
    write("continued.conf", "s {\n  x \\\n" + "".join(f"    a{i} \\\n" for i in range(200_000)) + "    end\n}\n")
    # Comments ending in a backslash: every directive's continuation scan
    # reads on into the lines after it.
    write("comment_backslash.conf", "s {\n" + "".join(f"  d{i} 1 2 # c \\\n" for i in range(150_000)) + "}\n")
    # Raw strings ending in a backslash keep the continuation scan inside a
    # quote from line to line; one real continuation makes the scan run.
    write("raw_backslash.conf", "s {\n  x a \\\n    b\n" + "".join(f"  d{i} r\"p\\\"\n" for i in range(60_000)) + "}\n")
    # Long strings full of characters that must be escaped.
    write("escapes.conf", "s {\n" + "".join(f"  d{i} \"" + "a\\\"b\\\\c\\t" * 40 + "\"\n" for i in range(8_000)) + "}\n")
    # Deep nesting.
    depth = 200
    write("deep.conf", "".join("  " * i + f"b{i} {{\n" for i in range(depth)) + "".join("  " * i + "}\n" for i in reversed(range(depth))))
    # Many blank lines and comments.
    write("blank.conf", "s {\n" + "".join(f"  # c{i}\n\n\n\n\n  d{i} x\n" for i in range(80_000)) + "}\n")
    return cases


def one_block(directory, indent="    "):
    """One site block of 1,000,000 header directives, read alike by both;
    indented with four spaces it is formatted already, with a tab the layout
    changes it and its read-back runs."""
    path = os.path.join(directory, "block.conf" if indent == "    " else "block_tab.conf")
    # Written a little at a time: a child's peak counts the pages it shares
    # with this process when it starts, so this process must stay small.
    with open(path, "w", encoding="utf-8") as out:
        out.write("s {\n")
        for start in range(0, 1_000_000, 10_000):
            out.write("".join(f"{indent}header X-H{i} v{i}\n" for i in range(start, start + 10_000)))
        out.write("}\n")
    return path


def lean_rows(directory, fmt, gen, gen_caddy, caddy, runs):
    """Both programs on all cores and on one, with their peaks in MB and in
    multiples of the input."""
    core = str(min(os.sched_getaffinity(0)))
    one_core = ["taskset", "-c", core]
    caddy_env = dict(os.environ, GOMAXPROCS="1")
    block = one_block(directory)
    block_tab = one_block(directory, "\t")
    inputs = [("1,000,000-directive block", block, block),
              ("the same, tab-indented", block_tab, block_tab)]
    for label, size in (("10 MB", 10 * MB), ("100 MB", 100 * MB)):
        conf = os.path.join(directory, f"lean{size}.conf")
        generate([gen, "--bytes", str(size), "--seed", "1"], conf)
        caddyfile = os.path.join(directory, f"lean{size}.Caddyfile")
        generate([gen_caddy, "--bytes", str(size), "--seed", "1"], caddyfile)
        inputs.append((label, conf, caddyfile))
    print(f"{'input':<28}{'cores':>6}{'fmt s':>8}{'peak MB':>9}{'x input':>9}"
          f"{'caddy s':>9}{'peak MB':>9}{'speedup':>9}")
    for label, conf, caddyfile in inputs:
        size = os.path.getsize(conf)
        for cores, prefix, env in (("all", [], None), ("one", one_core, caddy_env)):
            peaks = []
            normal = timed(prefix + [fmt, conf], runs, peaks)
            line = (f"{label:<28}{cores:>6}{normal:>8.3f}{max(peaks):>9.0f}"
                    f"{max(peaks) * 2**20 / size:>9.1f}")
            if caddy:
                caddy_peaks = []
                theirs = timed(prefix + [caddy, "fmt", caddyfile], runs, caddy_peaks, env)
                line += f"{theirs:>9.3f}{max(caddy_peaks):>9.0f}{theirs / normal:>9.2f}"
            print(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "../../build/bin"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    fmt = os.path.join(args.bin, "vessun-fmt")
    gen = os.path.join(args.bin, "vessun-bench-gen-config")
    gen_caddy = os.path.join(args.bin, "vessun-bench-gen-caddyfile")
    caddy = shutil.which("caddy")
    with tempfile.TemporaryDirectory() as directory:
        rows = []
        for label, size in (("1 MB", MB), ("10 MB", 10 * MB)):
            conf = os.path.join(directory, f"{size}.conf")
            conf_size = generate([gen, "--bytes", str(size), "--seed", "1"], conf)
            peaks = []
            normal = timed([fmt, conf], args.runs, peaks)
            check = timed([fmt, "--check", conf], args.runs)
            row = [label, conf_size, normal, check, max(peaks)]
            if caddy:
                caddyfile = os.path.join(directory, f"{size}.Caddyfile")
                caddy_size = generate([gen_caddy, "--bytes", str(size), "--seed", "1"], caddyfile)
                row += [caddy_size, timed([caddy, "fmt", caddyfile], args.runs)]
            rows.append(row)
        print(f"{'input':<24}{'bytes':>10}{'normal MB/s':>13}{'check MB/s':>12}{'peak MB':>9}"
              f"{'caddy MB/s':>12}{'ratio':>8}{'check ratio':>13}")
        for row in rows:
            line = (f"{row[0]:<24}{row[1]:>10}{row[1] / row[2] / MB:>13.1f}{row[1] / row[3] / MB:>12.1f}"
                    f"{row[4]:>9.0f}")
            if len(row) > 5:
                caddy_rate = row[5] / row[6] / MB
                line += (f"{caddy_rate:>12.1f}{row[1] / row[2] / MB / caddy_rate:>8.2f}"
                         f"{row[1] / row[3] / MB / caddy_rate:>13.2f}")
            print(line)
        print(f"growth 1 MB -> 10 MB (time ratio): normal {rows[1][2] / rows[0][2]:.2f}, "
              f"check {rows[1][3] / rows[0][3]:.2f}")
        cases = {"generator --pathological": os.path.join(directory, "pathological.conf")}
        generate([gen, "--bytes", "0", "--seed", "1", "--pathological"], cases["generator --pathological"])
        cases.update(pathological(directory))
        for name, path in cases.items():
            size = os.path.getsize(path)
            normal = timed([fmt, path], args.runs)
            check = timed([fmt, "--check", path], args.runs)
            print(f"{name:<24}{size:>10}{size / normal / MB:>13.1f}{size / check / MB:>12.1f}")
        print()
        lean_rows(directory, fmt, gen, gen_caddy, caddy, args.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
