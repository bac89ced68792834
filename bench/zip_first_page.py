#!/usr/bin/env python3
"""From the release zip to the demo's first page.

Usage: bench/zip_first_page.py ZIP [RUNS]
Each run unpacks ZIP (the Linux bundle that scripts/release.sh writes) into a
fresh temporary folder with Python's zipfile, keeping the permissions, starts
the unpacked program on a private Xvfb display with FENNIC_DEMO_LOAD_LOG set,
and stops the clock when the page reports that it has hydrated; the program
is then ended with SIGTERM. Prints the unpacking time, the time from the
program's start to the page, and their sum, each the median of the runs.
"""
import os, signal, statistics, subprocess, sys, tempfile, time, zipfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import start_xvfb  # noqa: E402

archive = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5


def unpack(path, dest):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            mode = (info.external_attr >> 16) & 0o177777
            target = os.path.join(dest, info.filename)
            if (mode & 0o170000) == 0o120000:  # a symbolic link
                os.makedirs(os.path.dirname(target), exist_ok=True)
                os.symlink(z.read(info).decode(), target)
                continue
            z.extract(info, dest)
            if mode & 0o777 and not info.is_dir():
                os.chmod(target, mode & 0o777)


def one_run(display, tmp):
    bundle = os.path.join(tmp, "bundle")
    loaded = os.path.join(tmp, "loaded.log")
    env = dict(os.environ, DISPLAY=display, TMPDIR=tmp, WEBKIT_DISABLE_COMPOSITING_MODE="1",
               FENNIC_DEMO_LOAD_LOG=loaded, XDG_DATA_HOME=os.path.join(tmp, "data"),
               XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
               XDG_RUNTIME_DIR="")
    t0 = time.monotonic()
    unpack(archive, bundle)
    t1 = time.monotonic()
    proc = subprocess.Popen([os.path.join(bundle, "fennic")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 120
        while not (os.path.exists(loaded) and os.path.getsize(loaded) > 0):
            if proc.poll() is not None or time.time() > deadline:
                raise RuntimeError("the page did not load; see the startup log in " + tmp)
            time.sleep(0.01)
        t2 = time.monotonic()
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
    return t1 - t0, t2 - t1


def main():
    xvfb, display = start_xvfb()
    try:
        results = []
        for _ in range(runs):
            with tempfile.TemporaryDirectory(prefix="fennic-zip-bench-") as tmp:
                results.append(one_run(display, tmp))
    finally:
        xvfb.terminate()
        xvfb.wait()
    unpacking = statistics.median(r[0] for r in results)
    starting = statistics.median(r[1] for r in results)
    total = statistics.median(r[0] + r[1] for r in results)
    print(f"zip: {os.path.basename(archive)} ({os.path.getsize(archive)} bytes), {runs} runs, medians:")
    print(f"  unpacking             {unpacking * 1000:8.0f} ms")
    print(f"  start -> first page   {starting * 1000:8.0f} ms")
    print(f"  unpacking -> page     {total * 1000:8.0f} ms")


main()
