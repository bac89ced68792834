#!/usr/bin/env python3
"""Where a start goes: a timeline of the shell's start-up with the demo bundle.

Usage: bench/startup_timeline.py STAGE_DIR [RUNS] [--compile-cache=MODE[,MODE...]]
STAGE_DIR is a bundle staged by scripts/stage-demo.sh. MODE is how the
server finds Node's compile cache: warm (the default), off or fresh (see
bench_support.COMPILE_CACHE_MODES); with several, each run starts the
program once in each mode, in turn, after one unmeasured start per mode
that leaves its local data as an earlier start would. Each run starts the
program on a private Xvfb display with FENNIC_STARTUP_TRACE set, so the shell
appends its milestones with monotonic time stamps, and with a Node preload
(bench/tools/node_milestones.cjs) that adds the server's own: the preload,
its bind and its first request. Exec is the monotonic time taken just before
the program is started. The run ends when the demo page reports that it has
hydrated; the program is then ended with SIGTERM.

Prints, for each mode, each milestone's median time after exec (and after
the previous milestone), then the two start-up figures:
  exec -> setup hook
  successful readiness probe -> the page's first request at the server
and, with several modes, the main figures of each side by side.
"""
import os, signal, statistics, subprocess, sys, tempfile, time, shutil
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import compile_cache_env, compile_cache_modes, start_xvfb  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
modes, args = compile_cache_modes(sys.argv[1:])
stage = os.path.abspath(args[0])
runs = int(args[1]) if len(args) > 1 else 7
exe = os.path.join(stage, "fennic")
preload = os.path.join(root, "bench", "tools", "node_milestones.cjs")


def one_run(display, tmp, mode, index):
    trace = os.path.join(tmp, f"trace-{mode}-{index}.txt")
    loaded = os.path.join(tmp, f"loaded-{mode}-{index}.log")
    env = dict(os.environ, DISPLAY=display, TMPDIR=tmp, WEBKIT_DISABLE_COMPOSITING_MODE="1",
               FENNIC_DEMO_LOAD_LOG=loaded, FENNIC_STARTUP_TRACE=trace,
               NODE_OPTIONS=f"--require {preload}",
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_RUNTIME_DIR="",
               **compile_cache_env(mode, os.path.join(tmp, f"data-{mode}")))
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


def report(mode, results):
    names = sorted({n for r in results for n in r}, key=lambda n: statistics.median(r[n] for r in results if n in r))
    print(f"compile cache {mode}, runs: {runs}; median milliseconds after exec (and after the milestone above)")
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


def main():
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="fennic-timeline-")
    try:
        for mode in modes:
            one_run(display, tmp, mode, "warm-up")
        results = {mode: [] for mode in modes}
        for i in range(runs):
            for mode in modes:
                results[mode].append(one_run(display, tmp, mode, i))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    for mode in modes:
        report(mode, results[mode])
    if len(modes) > 1:
        figures = ["node-preload", "node-listening", "node-first-request", "node-first-response", "page-hydrated (seen)"]
        print(f"medians after exec, ms ({runs} interleaved runs per mode):")
        print("  " + f"{'':22s}" + "".join(f"{mode:>10s}" for mode in modes) + f"   {modes[0]} / {modes[1]}")
        for name in figures:
            values = [statistics.median(r[name] for r in results[mode]) for mode in modes]
            print(f"  {name:22s}" + "".join(f"{v:10.1f}" for v in values) + f"   {values[0] / values[1]:.2f} x")


if __name__ == "__main__":
    main()
