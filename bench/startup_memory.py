#!/usr/bin/env python3
"""Start-up time, memory and binary size of the shell with the demo bundle.

Usage: bench/startup_memory.py STAGE_DIR [RUNS]
STAGE_DIR is a bundle staged by scripts/stage-demo.sh (scripts/run-demo.sh
leaves one in stage/demo). Prints:
  - the time from exec to the page's load beacon (the page has hydrated),
  - the time for Node alone to answer its first HTTP request on the same bundle,
  - the resident memory of the shell, its web content and network processes
    and Node after the page has loaded,
  - the size of the stripped executable.
"""
import os, shutil, signal, statistics, subprocess, sys, tempfile, time, urllib.request
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import start_xvfb, children, program_of, status_kib  # noqa: E402

stage = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
exe = os.path.join(stage, "fennic")
node = os.path.join(stage, "runtime", "node", "node")
standalone = os.path.join(stage, ".next", "standalone")


def now_ms():
    return time.time() * 1000.0


def shell_run(display, tmp, measure_memory):
    loaded = os.path.join(tmp, "loaded.log")
    if os.path.exists(loaded):
        os.remove(loaded)
    env = dict(os.environ, DISPLAY=display, TMPDIR=tmp, WEBKIT_DISABLE_COMPOSITING_MODE="1",
               FENNIC_DEMO_LOAD_LOG=loaded, XDG_DATA_HOME=os.path.join(tmp, "data"),
               XDG_CONFIG_HOME=os.path.join(tmp, "config"))
    start = now_ms()
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 90
        while time.time() < deadline:
            if os.path.exists(loaded) and os.path.getsize(loaded) > 0:
                break
            time.sleep(0.01)
        else:
            raise RuntimeError("page did not load")
        with open(loaded) as f:
            loaded_at = float(f.read().split()[1])
        memory = None
        if measure_memory:
            time.sleep(2)  # let the page settle
            memory = {"fennic (shell)": status_kib(proc.pid, "VmRSS")}
            for child in children(proc.pid):
                memory[program_of(child)] = status_kib(child, "VmRSS")
        return loaded_at - start, memory
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)


def node_alone(tmp):
    port = 5077
    env = dict(os.environ, PORT=str(port), HOSTNAME="127.0.0.1", HOST="127.0.0.1", NODE_ENV="production",
               NEXT_TELEMETRY_DISABLED="1")
    start = now_ms()
    proc = subprocess.Popen([node, "server.js"], cwd=standalone, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        while True:
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=2).read()
                return now_ms() - start
            except OSError:
                if proc.poll() is not None:
                    raise RuntimeError("node ended")
                time.sleep(0.005)
    finally:
        proc.kill()
        proc.wait()


def main():
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="fennic-bench-")
    try:
        shell_times, node_times, memory = [], [], None
        for i in range(runs):
            node_times.append(node_alone(tmp))
            t, m = shell_run(display, tmp, measure_memory=(i == runs - 1))
            shell_times.append(t)
            memory = m or memory
        print(f"runs: {runs}")
        print(f"exec -> page loaded (shell + node + page): median {statistics.median(shell_times):.0f} ms "
              f"(min {min(shell_times):.0f}, max {max(shell_times):.0f})")
        print(f"node alone -> first HTTP answer:           median {statistics.median(node_times):.0f} ms "
              f"(min {min(node_times):.0f}, max {max(node_times):.0f})")
        print(f"shell's own share (difference of medians): "
              f"{statistics.median(shell_times) - statistics.median(node_times):.0f} ms")
        print("resident memory after load:")
        for name, kib in memory.items():
            print(f"  {name:24s} {kib / 1024:.1f} MiB")
        stripped = os.path.join(tmp, "fennic-stripped")
        shutil.copy(exe, stripped)
        subprocess.run(["strip", stripped], check=True)
        print(f"stripped executable: {os.path.getsize(stripped) / 1024:.0f} KiB "
              f"(unstripped {os.path.getsize(exe) / 1024:.0f} KiB)")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
