#!/usr/bin/env python3
"""Memory of the shell next to the smallest WebKitGTK program showing the same page.

Usage: bench/memory_vs_minimal.py STAGE_DIR MINIMAL_WEBVIEW [ROUNDS]
STAGE_DIR is a bundle staged by scripts/stage-demo.sh; MINIMAL_WEBVIEW is
the build's bench/minimal_webview. In each round, on one private Xvfb
display:
  - the shell starts with the bundle and shows the demo page;
  - the demo's own server (the bundle's Node and server.js) is started by
    this script and the minimal program shows the same page from it.
Each waits for the page's hydration beacon, settles for 3 s, and its
proportional set size (Pss from /proc/PID/smaps_rollup) is summed over the
program and the web engine's processes (Node is left out of both). Prints
the medians and the ratio shell / minimal.
"""
import os, shutil, signal, socket, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import (start_xvfb, pss_kib, descendants, program_of, free_port,  # noqa: E402
                           start_demo_server, window_env)

stage = os.path.abspath(sys.argv[1])
minimal = os.path.abspath(sys.argv[2])
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
exe = os.path.join(stage, "fennic")


def measure(proc, loaded):
    deadline = time.time() + 90
    while not (os.path.exists(loaded) and os.path.getsize(loaded) > 0):
        if proc.poll() is not None or time.time() > deadline:
            raise RuntimeError("the page did not load")
        time.sleep(0.05)
    time.sleep(3)
    parts = {"(program)": pss_kib(proc.pid)}
    for child in descendants(proc.pid):
        name = program_of(child)
        if name.startswith("WebKit"):
            parts[name] = parts.get(name, 0) + pss_kib(child)
    return parts


def run_shell(env, tmp, index):
    loaded = os.path.join(tmp, f"shell-{index}.log")
    proc = subprocess.Popen([exe], env=dict(env, FENNIC_DEMO_LOAD_LOG=loaded),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return measure(proc, loaded)
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)


def run_minimal(env, tmp, index):
    loaded = os.path.join(tmp, f"minimal-{index}.log")
    port = free_port()
    server = start_demo_server(stage, env, port, FENNIC_DEMO_LOAD_LOG=loaded)
    try:
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if server.poll() is not None:
                    raise RuntimeError("the demo server ended")
                time.sleep(0.05)
        proc = subprocess.Popen([minimal, f"http://127.0.0.1:{port}"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return measure(proc, loaded)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=30)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)


def main():
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="fennic-memory-")
    env = window_env(display, tmp)
    try:
        shell, base = [], []
        for i in range(rounds):
            shell.append(run_shell(env, tmp, i))
            base.append(run_minimal(env, tmp, i))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    def show(title, results):
        totals = [sum(r.values()) for r in results]
        print(f"{title}: median total {statistics.median(totals) / 1024:.1f} MiB")
        for name in sorted({n for r in results for n in r}):
            print(f"  {name:24s} {statistics.median(r.get(name, 0) for r in results) / 1024:7.1f} MiB")
        return statistics.median(totals)

    print(f"rounds: {rounds}; PSS after the demo page has hydrated and settled 3 s")
    a = show("shell (fennic + web engine processes)", shell)
    b = show("minimal WebKitGTK program (+ web engine processes)", base)
    print(f"ratio shell / minimal: {a / b:.2f}")


if __name__ == "__main__":
    main()
