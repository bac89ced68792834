#!/usr/bin/env python3
"""Start-up of the shell next to the smallest WebKitGTK program showing the
same page, and next to Chromium's app mode.

Usage: bench/startup_vs_minimal.py STAGE_DIR MINIMAL_WEBVIEW [ROUNDS] [--compile-cache=MODE[,MODE...]]
STAGE_DIR is a bundle staged by scripts/stage-demo.sh; MINIMAL_WEBVIEW is
the build's bench/minimal_webview; MODE is how the shell's server finds
Node's compile cache, warm by default (see bench_support.COMPILE_CACHE_MODES).
Run it in a network namespace of its own (`unshare -n`, loopback up). After
one unmeasured start of the shell per mode, in each round, on one private
Xvfb display, one after the other:
  - the shell starts with the bundle, once per mode: it starts the demo's
    server itself and opens its window on it;
  - the demo's server (the bundle's Node and server.js) is started by this
    script and left to listen first; then the minimal program is started on
    it, so it pays for no server start at all;
  - likewise with Chromium in app mode (`--app=`) with a fresh profile, when
    a `chromium` is found on PATH or named by the CHROMIUM variable; it too
    finds the server already running.
Every server carries the Node preload bench/tools/node_milestones.cjs, which
marks the server's first request on the monotonic clock. Exec is the
monotonic time taken just before the program is started. Prints the medians
of exec -> the page's first request at the server, exec -> the end of the
server's answer to it and exec -> the page's hydration beacon for each
program, the shell's ratios to the minimal program and to Chromium for the
first and the last, and the part of the shell's lag that is the server's own
start (exec -> Node listening), which the others are spared.
"""
import os, shutil, signal, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import (compile_cache_env, compile_cache_modes, free_port, start_demo_server,  # noqa: E402
                           start_xvfb, window_env)

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
modes, args = compile_cache_modes(sys.argv[1:])
stage = os.path.abspath(args[0])
minimal = os.path.abspath(args[1])
rounds = int(args[2]) if len(args) > 2 else 5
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


def run_shell(env, tmp, mode, index):
    trace = os.path.join(tmp, f"shell-{mode}-trace-{index}.txt")
    loaded = os.path.join(tmp, f"shell-{mode}-{index}.log")
    env = dict(env, FENNIC_DEMO_LOAD_LOG=loaded, FENNIC_STARTUP_TRACE=trace,
               **compile_cache_env(mode, os.path.join(tmp, f"data-{mode}")))
    exec_ns = time.monotonic_ns()
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        hydrated = wait_hydrated(proc, loaded)
    finally:
        end(proc)
    marks = marks_of(trace)
    return {"first request": (marks["node-first-request"] - exec_ns) / 1e6,
            "first response": (marks["node-first-response"] - exec_ns) / 1e6,
            "hydrated": (hydrated - exec_ns) / 1e6,
            "node listening": (marks["node-listening"] - exec_ns) / 1e6}


def chromium_command(tmp, index, url):
    """Chromium's app mode on `url` with a profile of its own, none of its
    background traffic and no first-run pages."""
    program = os.environ.get("CHROMIUM") or shutil.which("chromium")
    if not program:
        return None
    profile = os.path.join(tmp, f"chromium-profile-{index}")
    command = [program, f"--app={url}", f"--user-data-dir={profile}", "--no-first-run",
               "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--password-store=basic"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return command


def run_on_running_server(env, tmp, index, name, command_for):
    trace = os.path.join(tmp, f"{name}-trace-{index}.txt")
    loaded = os.path.join(tmp, f"{name}-{index}.log")
    port = free_port()
    server = start_demo_server(stage, env, port, FENNIC_DEMO_LOAD_LOG=loaded, FENNIC_STARTUP_TRACE=trace)
    try:
        while "node-listening" not in marks_of(trace):
            if server.poll() is not None:
                raise RuntimeError("the demo server ended")
            time.sleep(0.05)
        time.sleep(0.5)  # let the server settle, as a long-running one would be
        exec_ns = time.monotonic_ns()
        proc = subprocess.Popen(command_for(f"http://127.0.0.1:{port}"), env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            hydrated = wait_hydrated(proc, loaded)
        finally:
            end(proc)
    finally:
        end(server)
    marks = marks_of(trace)
    return {"first request": (marks["node-first-request"] - exec_ns) / 1e6,
            "first response": (marks["node-first-response"] - exec_ns) / 1e6,
            "hydrated": (hydrated - exec_ns) / 1e6}


def main():
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="fennic-startup-")
    env = window_env(display, tmp, NODE_OPTIONS=f"--require {preload}")
    with_chromium = chromium_command(tmp, 0, "about:blank") is not None
    try:
        for mode in modes:
            run_shell(env, tmp, mode, "warm-up")
        shells, base, chromium = {mode: [] for mode in modes}, [], []
        for i in range(rounds):
            for mode in modes:
                shells[mode].append(run_shell(env, tmp, mode, i))
            base.append(run_on_running_server(env, tmp, i, "minimal", lambda url: [minimal, url]))
            if with_chromium:
                chromium.append(run_on_running_server(env, tmp, i, "chromium",
                                                      lambda url, i=i: chromium_command(tmp, i, url)))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    def median(results, name):
        return statistics.median(r[name] for r in results)

    others = [("minimal WebKitGTK, server running", base)]
    if with_chromium:
        others.append(("Chromium app mode, server running", chromium))
    rows = [(f"shell, compile cache {mode}", shells[mode]) for mode in modes] + others
    print(f"rounds: {rounds} (interleaved); median milliseconds after exec")
    print(f"  {'':34s} {'first request':>14s} {'first response':>15s} {'hydrated':>10s}")
    for label, results in rows:
        print(f"  {label:34s} {median(results, 'first request'):14.1f} {median(results, 'first response'):15.1f}"
              f" {median(results, 'hydrated'):10.1f}")
    for mode in modes:
        for label, results in others:
            print(f"shell (cache {mode}) / {label.split(',')[0]}: first request "
                  f"{median(shells[mode], 'first request') / median(results, 'first request'):.2f} x, hydrated "
                  f"{median(shells[mode], 'hydrated') / median(results, 'hydrated'):.2f} x")
    if not with_chromium:
        print("(no chromium found: set CHROMIUM or put it on PATH for its column)")
    for mode in modes:
        shell = shells[mode]
        print(f"shell with the compile cache {mode}:")
        lag = [s["first request"] - b["first request"] for s, b in zip(shell, base)]
        print(f"  behind minimal at the first request: median {statistics.median(lag):.1f} ms")
        print(f"    of which the server's own start (exec -> Node listening in the shell): "
              f"median {median(shell, 'node listening'):.1f} ms")
        beyond = [s["first request"] - s["node listening"] for s in shell]
        print(f"  Node listening -> first request: median {statistics.median(beyond):.1f} ms "
              f"(minimal, exec -> first request: {median(base, 'first request'):.1f} ms)")

if __name__ == "__main__":
    main()
