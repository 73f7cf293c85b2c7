#!/usr/bin/python3
"""The UI's live updates against the sandbox (scripts/bench-live starts it with --bus-hold-ms 25000):

- poll traffic of an idle UI: message-bus polls per minute and the bytes of each poll request, on the
  list and with the reader open (which also sends its timings every ten seconds);
- CPU of the idle UI over each minute (user + system time of the lm process, % of one core);
- from a post published with the sandbox's control to its text on screen (tmux capture every few ms).

The UI runs in a tmux pane of its own (a server on a private socket). Loopback only.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time
import urllib.request


def control(url, method, path):
    req = urllib.request.Request(url + path, method=method, data=b"" if method == "POST" else None)
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read()


def requests(url):
    return json.loads(control(url, "GET", "/__sandbox/requests"))


def request_bytes(r):
    # The request as sent: request line, headers, blank line, body.
    size = len(f'{r["method"]} {r["path"]}{"?" + r["query"] if r["query"] else ""} HTTP/1.1\r\n')
    size += sum(len(k) + 2 + len(v) + 2 for k, v in r["headers"].items()) + 2
    return size + len(r.get("body", ""))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Pane:
    def __init__(self, env, lm, width=120, height=30):
        self.dir = tempfile.mkdtemp(prefix="lm-live-bench-")
        self.sock = os.path.join(self.dir, "sock")
        self.exited = os.path.join(self.dir, "exited")
        command = ("env " + " ".join(f"{k}={v}" for k, v in env.items()) +
                   f" LANG=C.UTF-8 TERM=screen sh -c '{lm}; touch {self.exited}; sleep 5'")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "b", "-x", str(width), "-y", str(height), command)
        shell = int(self.tmux("display-message", "-p", "-t", "b", "#{pane_pid}").strip())
        for _ in range(200):
            with open(f"/proc/{shell}/task/{shell}/children") as f:
                children = f.read().split()
            if children:
                break
            time.sleep(0.01)
        self.pid = int(children[0])  # lm

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.sock, *args], capture_output=True, text=True, check=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "b")

    def keys(self, *names):
        self.tmux("send-keys", "-t", "b", *names)

    def wait(self, text, limit=15.0, step=0.005):
        until = time.monotonic() + limit
        while time.monotonic() < until:
            if text in self.screen():
                return time.monotonic()
            time.sleep(step)
        raise SystemExit(f"timed out waiting for {text!r}:\n{self.screen()}")

    def close(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], capture_output=True)


def idle_minute(url, pane, seconds, label):
    before = len(requests(url))
    cpu0, t0 = cpu_seconds(pane.pid), time.monotonic()
    time.sleep(seconds)
    cpu1, t1 = cpu_seconds(pane.pid), time.monotonic()
    window = requests(url)[before:]
    polls = [r for r in window if r["path"].startswith("/message-bus/")]
    timings = [r for r in window if r["path"] == "/topics/timings"]
    sizes = [request_bytes(r) for r in polls]
    print(f"{label}: {len(polls)} polls in {t1 - t0:.0f} s "
          f"({len(polls) * 60 / (t1 - t0):.1f}/min, {statistics.mean(sizes) if sizes else 0:.0f} bytes each), "
          f"{len(timings)} timings requests, CPU {100 * (cpu1 - cpu0) / (t1 - t0):.2f}% of one core")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lm", required=True)
    ap.add_argument("--url", required=True)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--posts", type=int, default=10)
    a = ap.parse_args()
    env = {k: os.environ[k] for k in ("LM_BASE_URL", "LM_CONFIG_DIR", "LM_CACHE_DIR")}
    subprocess.run([a.lm, "login", "--username", "demo", "--password-stdin"], input="larkmoor-demo\n",
                   text=True, check=True, capture_output=True)
    pane = Pane(env, a.lm)
    try:
        pane.wait("Enter 打开主题")
        time.sleep(1)
        idle_minute(a.url, pane, a.seconds, "idle list")
        pane.keys("Enter")
        pane.wait("阅读：")
        time.sleep(1)
        idle_minute(a.url, pane, a.seconds, "idle reader")
        delays = []
        for i in range(a.posts):
            text = f"benchpost{i}x"
            time.sleep(0.3)  # the next poll is held at the sandbox again
            start = time.monotonic()
            control(a.url, "POST", f"/__sandbox/post?topic=107&user=lark&raw={text}")
            delays.append((pane.wait(text) - start) * 1000)
            pane.keys("End")
        print(f"published post to screen: median {statistics.median(delays):.0f} ms, "
              f"max {max(delays):.0f} ms over {len(delays)} posts (tmux capture every 5 ms included)")
        quit_start = time.monotonic()
        pane.keys("q")
        while not os.path.exists(pane.exited) and time.monotonic() - quit_start < 5:
            time.sleep(0.002)
        print(f"q to exit (the last timings sent): {(time.monotonic() - quit_start) * 1000:.0f} ms")
    finally:
        pane.close()


if __name__ == "__main__":
    main()
