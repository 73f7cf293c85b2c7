#!/usr/bin/env python3
"""Client cost of `lm` commands next to `curl -s URL | jq .` on the same URL, measured side by side.

Each run starts the processes under GNU time, which reports each one's own peak resident set; CPU
times come from wait4 on the time process (microseconds, the command's own). No shell is counted. For curl | jq the CPU of both processes
is added, and so are their peaks, since both are alive while the reply streams through the pipe; memory
is compared with curl alone (`curl -s URL`), which only receives the reply.
The cases alternate run by run, so load on the machine falls on all of them alike.

  cli_bench.py --lm build/lm --url http://127.0.0.1:PORT --topic 900000 [--runs 30]

The environment must point `lm` at the same forum (LM_BASE_URL, LM_CONFIG_DIR, LM_CACHE_DIR).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile


class Timed:
    """A command run under GNU time, which reports the command's own peak resident set; the CPU time
    comes from wait4 on the time process, which counts the command it waited for in microseconds.

    The peak is not read from wait4: Linux carries a process's high-water mark across exec, so a child
    forked from this Python process would report at least the interpreter's own size."""

    def __init__(self, argv, **popen):
        fd, self.report = tempfile.mkstemp(prefix="cli-bench-")
        os.close(fd)
        self.proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", self.report, *argv],
                                     stdin=popen.pop("stdin", subprocess.DEVNULL), **popen)

    def wait(self):
        """(exit code, CPU seconds, peak RSS in KB)."""
        _, status, usage = os.wait4(self.proc.pid, 0)
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        with open(self.report) as f:
            rss_kb = int(f.read().split()[-1])
        os.unlink(self.report)
        return self.proc.returncode, usage.ru_utime + usage.ru_stime, rss_kb


def run_lm(argv):
    timed = Timed(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = timed.proc.stdout.read()
    err = timed.proc.stderr.read()
    code, cpu, rss = timed.wait()
    if code != 0:
        sys.exit(f"{' '.join(argv)}: exit {code}: {err.decode(errors='replace').strip()}")
    return cpu, rss, len(out)


def run_curl(url):
    timed = Timed(["curl", "-s", url], stdout=subprocess.PIPE)
    out = timed.proc.stdout.read()
    code, cpu, rss = timed.wait()
    if code != 0:
        sys.exit(f"curl -s {url}: exit {code}")
    return cpu, rss, len(out)


def run_curl_jq(url):
    curl = Timed(["curl", "-s", url], stdout=subprocess.PIPE)
    jq = Timed(["jq", "."], stdin=curl.proc.stdout, stdout=subprocess.PIPE)
    curl.proc.stdout.close()
    out = jq.proc.stdout.read()
    curl_code, curl_cpu, curl_rss = curl.wait()
    jq_code, jq_cpu, jq_rss = jq.wait()
    if curl_code != 0 or jq_code != 0:
        sys.exit(f"curl -s {url} | jq .: exit {curl_code}/{jq_code}")
    return curl_cpu + jq_cpu, curl_rss + jq_rss, len(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lm", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--topic", default="900000")
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()

    topic_url = f"{args.url}/t/topic/{args.topic}.json"
    list_url = f"{args.url}/latest.json?order=created"
    groups = [
        (f"topic {args.topic}", topic_url, [
            ("lm read --json", [args.lm, "read", "--json", args.topic]),
            ("lm read", [args.lm, "read", args.topic]),
        ]),
        ("latest", list_url, [
            ("lm latest --json", [args.lm, "latest", "--json"]),
            ("lm latest", [args.lm, "latest"]),
        ]),
    ]
    results = {}

    def measure(key, fn):
        results.setdefault(key, []).append(fn())

    for round_no in range(args.runs + 2):  # the first two rounds warm caches and are dropped
        for _, url, commands in groups:
            measure(("curl", url), lambda: run_curl_jq(url))
            measure(("curl alone", url), lambda: run_curl(url))
            for name, argv in commands:
                measure((name, url), lambda: run_lm(argv))
        if round_no == 1:
            results.clear()

    def summary(key):
        runs = results[key]
        cpu_ms = statistics.median(r[0] for r in runs) * 1000
        rss_mb = statistics.median(r[1] for r in runs) / 1024
        return cpu_ms, rss_mb, runs[-1][2]

    print(f"{args.runs} runs each, medians; CPU = user + sys of the client processes, RSS = peak resident set")
    print(f"{'command':<34} {'CPU ms':>8} {'RSS MB':>8} {'out KB':>8} {'CPU vs curl|jq':>15} {'RSS vs curl':>12}")
    for title, url, commands in groups:
        reply = subprocess.run(["curl", "-s", url], capture_output=True, check=True).stdout
        print(f"-- {title}: {url} ({len(reply) / 1024:.0f} KB of JSON)")
        base_cpu, base_rss, base_out = summary(("curl", url))
        _, alone_rss, _ = summary(("curl alone", url))
        print(f"{'curl -s URL | jq .':<34} {base_cpu:8.1f} {base_rss:8.1f} {base_out / 1024:8.0f}")
        print(f"{'curl -s URL':<34} {'':>8} {alone_rss:8.1f}")
        for name, _ in commands:
            cpu, rss, out = summary((name, url))
            print(f"{name:<34} {cpu:8.1f} {rss:8.1f} {out / 1024:8.0f} {cpu / base_cpu:14.2f}x {rss / alone_rss:11.2f}x")


if __name__ == "__main__":
    main()
