#!/usr/bin/env python3
"""How long the staged server takes to answer a page asked for the moment it
listens, next to the same page asked of a server that has settled.

Usage: bench/server_first_answer.py STAGE_DIR [ROUNDS] [--compile-cache=MODE[,MODE...]]
STAGE_DIR is a bundle staged by scripts/stage-demo.sh. Run it in a network
namespace of its own (`unshare -n`, loopback up). No window and no shell:
the bundle's own Node and server.js are started as the shell starts them
(with the compile cache preload and a cache folder of this run's own, warm
after one unmeasured start; MODE as in bench_support.COMPILE_CACHE_MODES),
and in each round, interleaved:
  - "at once": GET / is sent on the first connection that is accepted, as
    the shell's window asks for its page as soon as the readiness probe has
    connected;
  - "settled": GET / is sent 0.5 s after the first accepted connection, as
    the bare engine and Chromium find the server in startup_vs_minimal.py.
Prints the medians of exec -> accepting and of the request -> the end of
its answer for both. The difference between the two answers is the
server's own start after it listens (Next.js readies its request handlers
then), which the shell's page waits for and the other programs are spared.
"""
import os, shutil, socket, statistics, sys, tempfile, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))
from bench_support import compile_cache_env, compile_cache_modes, free_port, start_demo_server  # noqa: E402

modes, args = compile_cache_modes(sys.argv[1:])
stage = os.path.abspath(args[0])
rounds = int(args[1]) if len(args) > 1 else 9
preload = os.path.join(stage, "runtime", "node", "flush-compile-cache.cjs")


def cache_env(mode, tmp):
    """The server's compile cache variables for `mode`, as the shell sets them
    (the cache folder made anew, and emptied first for "fresh")."""
    data = os.path.join(tmp, f"data-{mode}")
    extra = compile_cache_env(mode, data)
    cache = os.path.join(data, "server", "node-compile-cache")
    os.makedirs(cache, exist_ok=True)
    env = {"NODE_COMPILE_CACHE": cache, "NODE_OPTIONS": f"--require {preload}"}
    if "NODE_DISABLE_COMPILE_CACHE" in extra:
        env["NODE_DISABLE_COMPILE_CACHE"] = extra["NODE_DISABLE_COMPILE_CACHE"]
    return env


def one_start(env, settle):
    port = free_port()
    exec_ns = time.monotonic_ns()
    server = start_demo_server(stage, env, port)
    try:
        deadline = time.time() + 60
        while True:
            conn = socket.socket()
            try:
                conn.connect(("127.0.0.1", port))
                break
            except OSError:
                conn.close()
                if server.poll() is not None or time.time() > deadline:
                    raise RuntimeError("the server did not listen")
                time.sleep(0.002)
        accepting_ns = time.monotonic_ns()
        with conn:
            if settle:
                time.sleep(settle)
            asked_ns = time.monotonic_ns()
            conn.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            answer = b""
            while chunk := conn.recv(65536):
                answer += chunk
            answered_ns = time.monotonic_ns()
        if not answer.startswith(b"HTTP/1.1 200"):
            raise RuntimeError("the server did not answer with success: " + answer[:80].decode(errors="replace"))
    finally:
        server.kill()
        server.wait()
    return {"accepting": (accepting_ns - exec_ns) / 1e6, "answer": (answered_ns - asked_ns) / 1e6}


def main():
    tmp = tempfile.mkdtemp(prefix="fennic-server-answer-")
    try:
        base = dict(os.environ)
        base.pop("NODE_OPTIONS", None)
        for mode in modes:
            one_start(dict(base, **cache_env(mode, tmp)), 0.5)  # leaves a warm cache behind
        results = {(mode, how): [] for mode in modes for how in ("at once", "settled")}
        for _ in range(rounds):
            for mode in modes:
                for how, settle in (("at once", 0), ("settled", 0.5)):
                    results[(mode, how)].append(one_start(dict(base, **cache_env(mode, tmp)), settle))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"rounds: {rounds} (interleaved); medians in milliseconds")
    print(f"  {'compile cache, page asked':30s} {'exec -> accepting':>18s} {'request -> answer end':>22s}")
    for (mode, how), values in results.items():
        print(f"  {mode + ', ' + how:30s} {statistics.median(v['accepting'] for v in values):18.1f}"
              f" {statistics.median(v['answer'] for v in values):22.1f}")
    for mode in modes:
        at_once = statistics.median(v["answer"] for v in results[(mode, "at once")])
        settled = statistics.median(v["answer"] for v in results[(mode, "settled")])
        print(f"cache {mode}: the server's own start after it listens costs a page asked at once "
              f"{at_once - settled:.1f} ms")


if __name__ == "__main__":
    main()
