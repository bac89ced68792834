#!/usr/bin/env python3
"""Where a start goes: a timeline of the shell's start-up with the demo bundle.

Usage: bench/startup_timeline.py STAGE_DIR [RUNS]
STAGE_DIR is a bundle staged by scripts/stage-demo.sh. Each run starts the
program on a private Xvfb display with FENNIC_STARTUP_TRACE set, so the shell
appends its milestones with monotonic time stamps, and with a Node preload
(bench/tools/node_milestones.cjs) that adds the server's own: the preload,
its bind and its first request. Exec is the monotonic time taken just before
the program is started. The run ends when the demo page reports that it has
hydrated; the program is then ended with SIGTERM.

Prints each milestone's median time after exec (and after the previous
milestone), then the two start-up figures:
  exec -> setup hook
  successful readiness probe -> the page's first request at the server
"""
import os, signal, statistics, subprocess, sys, tempfile, time, shutil
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import start_xvfb  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
stage = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
exe = os.path.join(stage, "fennic")
preload = os.path.join(root, "bench", "tools", "node_milestones.cjs")


def one_run(display, tmp, index):
    trace = os.path.join(tmp, f"trace-{index}.txt")
    loaded = os.path.join(tmp, f"loaded-{index}.log")
    env = dict(os.environ, DISPLAY=display, TMPDIR=tmp, WEBKIT_DISABLE_COMPOSITING_MODE="1",
               FENNIC_DEMO_LOAD_LOG=loaded, FENNIC_STARTUP_TRACE=trace,
               NODE_OPTIONS=f"--require {preload}",
               XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CONFIG_HOME=os.path.join(tmp, "config"),
               XDG_RUNTIME_DIR="")
    exec_ns = time.monotonic_ns()
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 90
        while not (os.path.exists(loaded) and os.path.getsize(loaded) > 0):
            if proc.poll() is not None or time.time() > deadline:
                raise RuntimeError("the page did not load; see the startup log in " + tmp)
            time.sleep(0.01)
        # The load beacon carries wall-clock milliseconds; its arrival is
        # taken from the trace file's clock instead.
        hydrated_ns = time.monotonic_ns()
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
    marks = {}
    with open(trace) as f:
        for line in f:
            name, stamp = line.split()
            marks.setdefault(name, int(stamp))  # the first of each
    marks["page-hydrated (seen)"] = hydrated_ns
    return {name: (stamp - exec_ns) / 1e6 for name, stamp in marks.items()}


def main():
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="fennic-timeline-")
    try:
        results = [one_run(display, tmp, i) for i in range(runs)]
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    names = sorted({n for r in results for n in r}, key=lambda n: statistics.median(r[n] for r in results if n in r))
    print(f"runs: {runs}; median milliseconds after exec (and after the milestone above)")
    previous = 0.0
    for name in names:
        values = [r[name] for r in results if name in r]
        median = statistics.median(values)
        print(f"  {name:24s} {median:8.1f}  (+{median - previous:6.1f})   min {min(values):7.1f} max {max(values):7.1f}"
              + ("" if len(values) == runs else f"   [{len(values)} of {runs} runs]"))
        previous = median
    setup = [r["setup"] for r in results if "setup" in r]
    gap = [r["node-first-request"] - r["server-answered"] for r in results
           if "node-first-request" in r and "server-answered" in r]
    if setup:
        print(f"exec -> setup hook:                         median {statistics.median(setup):6.1f} ms")
    if gap:
        print(f"readiness answered -> page's first request: median {statistics.median(gap):6.1f} ms")


if __name__ == "__main__":
    main()
