#!/usr/bin/env python3
"""`lm read --all` of the sandbox's 2,000-post topic over a slow forum: wall time, connections, memory.

The sandbox must run with added latency on every forum request (`--fault slow --delay-ms 50`). Each run
starts `lm` on its own, reads its peak resident set with wait4 and its wall time around it, and counts the
connections it used from the sandbox's request record (one client port per connection). Memory is compared
with `lm read --all` of a short topic and with `lm read` of the long one, to show it does not grow with the
topic's length.

  read_all_bench.py --lm build/lm --url http://127.0.0.1:PORT [--topic 900001] [--runs 5]

The environment must point `lm` at the same forum (LM_BASE_URL, LM_CONFIG_DIR, LM_CACHE_DIR).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time
import urllib.request


def control(url, method, path):
    req = urllib.request.Request(url + path, method=method)
    with urllib.request.urlopen(req) as reply:
        return json.loads(reply.read())


def run(argv, url):
    control(url, "POST", "/__sandbox/reset")
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(argv)}: exit {proc.returncode}: {err.decode(errors='replace').strip()}")
    requests = control(url, "GET", "/__sandbox/requests")
    ports = {r["peer_port"] for r in requests}
    return wall, usage.ru_maxrss, len(ports), len(requests), len(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lm", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--topic", default="900001")
    parser.add_argument("--short-topic", default="26")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    cases = [
        (f"lm read --all {args.topic}", [args.lm, "read", "--all", args.topic]),
        (f"lm read {args.topic}", [args.lm, "read", args.topic]),
        (f"lm read --all {args.short_topic}", [args.lm, "read", "--all", args.short_topic]),
    ]
    results = {name: [] for name, _ in cases}
    for round_no in range(args.runs + 1):  # the first round warms caches and is dropped
        for name, argv in cases:
            result = run(argv, args.url)
            if round_no > 0:
                results[name].append(result)

    print(f"{args.runs} runs each, medians; wall = start to exit of lm; RSS = its peak resident set")
    print(f"{'command':<28} {'wall s':>7} {'RSS MB':>7} {'conns':>6} {'requests':>9} {'out KB':>8}")
    for name, _ in cases:
        runs = results[name]
        wall = statistics.median(r[0] for r in runs)
        rss = statistics.median(r[1] for r in runs) / 1024
        conns = max(r[2] for r in runs)
        reqs = runs[-1][3]
        out = runs[-1][4] / 1024
        print(f"{name:<28} {wall:7.2f} {rss:7.1f} {conns:6d} {reqs:9d} {out:8.0f}")


if __name__ == "__main__":
    main()
