#!/usr/bin/env python3
"""Time of a second launch that hands over to a running instance.

Usage: bench/second_launch.py STAGE_DIR [RUNS]
STAGE_DIR is a staged bundle (scripts/run-demo.sh leaves one in stage/demo).
Starts the program under its own Xvfb, waits until its window shows the page,
then launches it RUNS more times (default 20), one after the other while the
first is idle, and prints the median and range of exec -> exit. To show where
the time goes it also prints:
  - the dynamic loader's own start-up time for the executable (LD_DEBUG=statistics),
  - exec -> exit of /bin/true, the floor of starting any process here.
"""
import os, re, signal, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import start_xvfb  # noqa: E402

stage = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
exe = os.path.join(stage, "fennic")


def timed_run(argv, env):
    start = time.perf_counter()
    status = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode
    return (time.perf_counter() - start) * 1000.0, status


def summary(name, values):
    print(f"{name}: median {statistics.median(values):.1f} ms (min {min(values):.1f}, max {max(values):.1f}, n={len(values)})")


xvfb, display = start_xvfb()
tmp = tempfile.mkdtemp(prefix="fennic-second-launch-")
runtime = os.path.join(tmp, "runtime")
os.mkdir(runtime, 0o700)
env = dict(os.environ, DISPLAY=display, TMPDIR=tmp, XDG_RUNTIME_DIR=runtime,
           XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CONFIG_HOME=os.path.join(tmp, "config"),
           WEBKIT_DISABLE_COMPOSITING_MODE="1")
log = os.path.join(tmp, "fennic-moxtel-startup.log")
first = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    deadline = time.time() + 90
    while time.time() < deadline:
        if os.path.exists(log) and "selected_port" in open(log, encoding="utf-8", errors="replace").read():
            break
        time.sleep(0.1)
    else:
        sys.exit("the first instance did not start its server")
    time.sleep(3)  # let the window and the page settle: the first instance is idle from here

    times = []
    for i in range(runs):
        elapsed, status = timed_run([exe, f"run-{i}"], env)
        if status != 0:
            sys.exit(f"second launch {i} exited with {status}")
        times.append(elapsed)
    handed = open(log, encoding="utf-8").read().count("single-instance: focusing existing window")
    summary("second launch exec -> exit", times)
    print(f"hand-overs logged by the first instance: {handed} of {runs}")

    floor = [timed_run(["/bin/true"], env)[0] for _ in range(runs)]
    summary("/bin/true exec -> exit", floor)
    loader = []
    for _ in range(5):
        err = subprocess.run([exe, "loader"], env=dict(env, LD_DEBUG="statistics"), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True).stderr
        m = re.search(r"total startup time in dynamic loader:\s+([\d,]+) cycles", err)
        m_ms = re.search(r"total startup time in dynamic loader:.*?\(([\d.]+)\s*ms", err)
        if m_ms:
            loader.append(float(m_ms.group(1)))
        elif m:
            loader.append(float(m.group(1).replace(",", "")))
    if loader:
        print(f"dynamic loader start-up of the executable (LD_DEBUG=statistics, 5 runs): median {statistics.median(loader):.1f}"
              + (" ms" if m_ms else " cycles"))
    libs = subprocess.run(["ldd", exe], stdout=subprocess.PIPE, text=True).stdout.count("=>")
    print(f"shared libraries loaded at exec: {libs}")
finally:
    first.send_signal(signal.SIGTERM)
    try:
        first.wait(timeout=20)
    except subprocess.TimeoutExpired:
        first.kill()
        first.wait()
    xvfb.terminate()
    xvfb.wait()
    subprocess.run(["rm", "-rf", tmp])
