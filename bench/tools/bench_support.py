"""What the Python benchmark scripts share: a private Xvfb display and
questions about processes asked of /proc."""
import os, shutil, subprocess


def start_xvfb():
    """Starts Xvfb on a free display; returns the process and ":N"."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset",
                             "-screen", "0", "1920x1200x24"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 1)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def status_kib(pid, field):
    """A kB figure of /proc/PID/status, such as VmRSS; 0 when missing."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def parents():
    """Every process's parent, as one snapshot."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    found[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    return found


def children(pid):
    return [child for child, parent in parents().items() if parent == pid]


def descendants(pid):
    table = parents()
    found, frontier = [], [pid]
    while frontier:
        p = frontier.pop()
        kids = [c for c, pp in table.items() if pp == p]
        found += kids
        frontier += kids
    return found


def program_of(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return "?"


def free_port():
    """A loopback port that nothing listens on at the moment."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_demo_server(stage, env, port, **extra_env):
    """The staged bundle's own Node and server.js on 127.0.0.1:port, started
    the way the shell starts it, with `extra_env` added."""
    standalone = os.path.join(stage, ".next", "standalone")
    return subprocess.Popen([os.path.join(stage, "runtime", "node", "node"), "server.js"], cwd=standalone,
                            env=dict(env, PORT=str(port), HOSTNAME="127.0.0.1", HOST="127.0.0.1",
                                     NODE_ENV="production", NEXT_TELEMETRY_DISABLED="1", **extra_env),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def window_env(display, tmp, **extra_env):
    """The environment of a windowed program under the benchmark's own
    display, with its data, configuration and cache in `tmp`."""
    return dict(os.environ, DISPLAY=display, TMPDIR=tmp, WEBKIT_DISABLE_COMPOSITING_MODE="1",
                XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                XDG_CACHE_HOME=os.path.join(tmp, "cache"), XDG_RUNTIME_DIR="", **extra_env)


# How a shell run finds Node's compile cache: "warm" as a start after the
# first finds it, "off" with Node told to keep none (NODE_DISABLE_COMPILE_CACHE),
# "fresh" emptied before each start (the first start after an install or an
# update of the runtime, which writes it).
COMPILE_CACHE_MODES = ("warm", "off", "fresh")


def compile_cache_modes(argv):
    """The modes named by a --compile-cache=MODE[,MODE...] argument (default
    warm), and the other arguments."""
    modes, rest = ["warm"], []
    for arg in argv:
        if arg.startswith("--compile-cache="):
            modes = [m for m in arg.split("=", 1)[1].split(",") if m]
            unknown = [m for m in modes if m not in COMPILE_CACHE_MODES]
            if unknown or not modes:
                raise SystemExit(f"unknown compile cache mode {unknown}: one of {', '.join(COMPILE_CACHE_MODES)}")
        else:
            rest.append(arg)
    return modes, rest


def compile_cache_env(mode, data_home):
    """The shell's environment for `mode`, its local data under `data_home`
    (kept from run to run, so that only the compile cache differs); empties
    the cache first for "fresh"."""
    if mode == "fresh":
        import glob
        for folder in glob.glob(os.path.join(data_home, "*", "node-compile-cache")):
            shutil.rmtree(folder, ignore_errors=True)
    extra = {"XDG_DATA_HOME": data_home}
    if mode == "off":
        extra["NODE_DISABLE_COMPILE_CACHE"] = "1"
    return extra
