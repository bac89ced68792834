#!/usr/bin/env python3
"""Start-up of the shell next to the smallest WebKitGTK program showing the same page.

Usage: bench/startup_vs_minimal.py STAGE_DIR MINIMAL_WEBVIEW [ROUNDS]
STAGE_DIR is a bundle staged by scripts/stage-demo.sh; MINIMAL_WEBVIEW is
the build's bench/minimal_webview. In each round, on one private Xvfb
display:
  - the shell starts with the bundle: it starts the demo's server itself and
    opens its window on it;
  - the demo's server (the bundle's Node and server.js) is started by this
    script and left to listen first; then the minimal program is started on
    it, so it pays for no server start at all.
Both servers carry the Node preload bench/tools/node_milestones.cjs, which
marks the server's first request on the monotonic clock. Exec is the
monotonic time taken just before the program is started. Prints the medians
of exec -> the page's first request at the server and exec -> the page's
hydration beacon for both, the shell's lag behind the minimal program, and
the part of the shell's lag that is the server's own start (exec -> Node
listening), which the minimal program is spared.
"""
import os, shutil, signal, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import free_port, start_demo_server, start_xvfb, window_env  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
stage = os.path.abspath(sys.argv[1])
minimal = os.path.abspath(sys.argv[2])
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
exe = os.path.join(stage, "fennic")
preload = os.path.join(root, "bench", "tools", "node_milestones.cjs")


def marks_of(trace):
    marks = {}
    if os.path.exists(trace):
        with open(trace) as f:
            for line in f:
                name, stamp = line.split()
                marks.setdefault(name, int(stamp))
    return marks


def wait_hydrated(proc, loaded):
    deadline = time.time() + 90
    while not (os.path.exists(loaded) and os.path.getsize(loaded) > 0):
        if proc.poll() is not None or time.time() > deadline:
            raise RuntimeError("the page did not load")
        time.sleep(0.005)
    return time.monotonic_ns()


def end(proc):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)


def run_shell(env, tmp, index):
    trace = os.path.join(tmp, f"shell-trace-{index}.txt")
    loaded = os.path.join(tmp, f"shell-{index}.log")
    exec_ns = time.monotonic_ns()
    proc = subprocess.Popen([exe], env=dict(env, FENNIC_DEMO_LOAD_LOG=loaded, FENNIC_STARTUP_TRACE=trace),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        hydrated = wait_hydrated(proc, loaded)
    finally:
        end(proc)
    marks = marks_of(trace)
    return {"first request": (marks["node-first-request"] - exec_ns) / 1e6,
            "hydrated": (hydrated - exec_ns) / 1e6,
            "node listening": (marks["node-listening"] - exec_ns) / 1e6}


def run_minimal(env, tmp, index):
    trace = os.path.join(tmp, f"minimal-trace-{index}.txt")
    loaded = os.path.join(tmp, f"minimal-{index}.log")
    port = free_port()
    server = start_demo_server(stage, env, port, FENNIC_DEMO_LOAD_LOG=loaded, FENNIC_STARTUP_TRACE=trace)
    try:
        while "node-listening" not in marks_of(trace):
            if server.poll() is not None:
                raise RuntimeError("the demo server ended")
            time.sleep(0.05)
        time.sleep(0.5)  # let the server settle, as a long-running one would be
        exec_ns = time.monotonic_ns()
        proc = subprocess.Popen([minimal, f"http://127.0.0.1:{port}"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            hydrated = wait_hydrated(proc, loaded)
        finally:
            end(proc)
    finally:
        end(server)
    marks = marks_of(trace)
    return {"first request": (marks["node-first-request"] - exec_ns) / 1e6,
            "hydrated": (hydrated - exec_ns) / 1e6}


def main():
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="fennic-startup-")
    env = window_env(display, tmp, NODE_OPTIONS=f"--require {preload}")
    try:
        shell, base = [], []
        for i in range(rounds):
            shell.append(run_shell(env, tmp, i))
            base.append(run_minimal(env, tmp, i))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    def median(results, name):
        return statistics.median(r[name] for r in results)

    print(f"rounds: {rounds}; median milliseconds after exec")
    print(f"  {'':34s} {'first request':>14s} {'hydrated':>10s}")
    print(f"  {'shell (starts its own server)':34s} {median(shell, 'first request'):14.1f} "
          f"{median(shell, 'hydrated'):10.1f}")
    print(f"  {'minimal WebKitGTK, server running':34s} {median(base, 'first request'):14.1f} "
          f"{median(base, 'hydrated'):10.1f}")
    lag = [s["first request"] - b["first request"] for s, b in zip(shell, base)]
    print(f"shell behind minimal at the first request: median {statistics.median(lag):.1f} ms")
    print(f"  of which the server's own start (exec -> Node listening in the shell): "
          f"median {median(shell, 'node listening'):.1f} ms")
    beyond = [s["first request"] - s["node listening"] for s in shell]
    print(f"shell, Node listening -> first request: median {statistics.median(beyond):.1f} ms "
          f"(minimal, exec -> first request: {median(base, 'first request'):.1f} ms)")


if __name__ == "__main__":
    main()
