#!/usr/bin/env python3
"""Start-up of the shell next to the smallest WebKitGTK program showing the
same page, and next to Chromium's app mode.

Usage: bench/startup_vs_minimal.py STAGE_DIR MINIMAL_WEBVIEW [ROUNDS]
STAGE_DIR is a bundle staged by scripts/stage-demo.sh; MINIMAL_WEBVIEW is
the build's bench/minimal_webview. Run it in a network namespace of its own
(`unshare -n`, loopback up). In each round, on one private Xvfb display, one
after the other:
  - the shell starts with the bundle: it starts the demo's server itself and
    opens its window on it;
  - the demo's server (the bundle's Node and server.js) is started by this
    script and left to listen first; then the minimal program is started on
    it, so it pays for no server start at all;
  - likewise with Chromium in app mode (`--app=`) with a fresh profile, when
    a `chromium` is found on PATH or named by the CHROMIUM variable; it too
    finds the server already running.
Every server carries the Node preload bench/tools/node_milestones.cjs, which
marks the server's first request on the monotonic clock. Exec is the
monotonic time taken just before the program is started. Prints the medians
of exec -> the page's first request at the server and exec -> the page's
hydration beacon for each program, the shell's ratios to the minimal program
and to Chromium for both, and the part of the shell's lag that is the
server's own start (exec -> Node listening), which the others are spared.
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
            "hydrated": (hydrated - exec_ns) / 1e6}


def main():
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="fennic-startup-")
    env = window_env(display, tmp, NODE_OPTIONS=f"--require {preload}")
    with_chromium = chromium_command(tmp, 0, "about:blank") is not None
    try:
        shell, base, chromium = [], [], []
        for i in range(rounds):
            shell.append(run_shell(env, tmp, i))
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

    rows = [("shell (starts its own server)", shell), ("minimal WebKitGTK, server running", base)]
    if with_chromium:
        rows.append(("Chromium app mode, server running", chromium))
    print(f"rounds: {rounds} (interleaved); median milliseconds after exec")
    print(f"  {'':34s} {'first request':>14s} {'hydrated':>10s}")
    for label, results in rows:
        print(f"  {label:34s} {median(results, 'first request'):14.1f} {median(results, 'hydrated'):10.1f}")
    for label, results in rows[1:]:
        print(f"shell / {label.split(',')[0]}: first request "
              f"{median(shell, 'first request') / median(results, 'first request'):.2f} x, hydrated "
              f"{median(shell, 'hydrated') / median(results, 'hydrated'):.2f} x")
    if not with_chromium:
        print("(no chromium found: set CHROMIUM or put it on PATH for its column)")
    lag = [s["first request"] - b["first request"] for s, b in zip(shell, base)]
    print(f"shell behind minimal at the first request: median {statistics.median(lag):.1f} ms")
    print(f"  of which the server's own start (exec -> Node listening in the shell): "
          f"median {median(shell, 'node listening'):.1f} ms")
    beyond = [s["first request"] - s["node listening"] for s in shell]
    print(f"shell, Node listening -> first request: median {statistics.median(beyond):.1f} ms "
          f"(minimal, exec -> first request: {median(base, 'first request'):.1f} ms)")


if __name__ == "__main__":
    main()
