#!/usr/bin/env python3
"""What a program that does not end is waiting for, for the report of a
step whose time limit ran out: each of its processes and threads with its
state, its kernel wait (wchan) and kernel stack (/proc/PID/task/TID/stack,
readable as root), the native stacks by gdb where gdb is installed (the
emulated machine has none), and, where Wine takes part, the Wine server
processes and the server's view (winedbg: the Windows processes and
threads, and the stacks of the program's own threads). Every tool it calls
has a time limit of its own: the Wine server itself may be what hangs.

  waits.py show PID...             the processes and their descendants
  waits.py show --session SID      every process of the session
  waits.py limit SECONDS [--what TEXT] -- COMMAND...
                                   runs the command in a session of its
                                   own; when it has not ended within
                                   SECONDS, prints where each of its
                                   processes waits (on standard error),
                                   kills the session and
                                   exits with 124; else exits with the
                                   command's status

Imported, show() and run_limited() do the same from a driver.
BRISKO_WAITS_GDB=no leaves the gdb stacks out (they take seconds a process).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOOL_LIMIT = 60  # seconds for each call of gdb or winedbg; a loaded machine answers in a few
TIMED_OUT = 124  # the status of a command whose limit ran out, as timeout(1) gives
WINE_PROCESS = re.compile(r"(^|/)(wine|wine64|wine-preloader|wine64-preloader)$")
INFO_PROC = re.compile(r"^[ =]?([0-9a-f]{8})\s+\d+\s+(?:\\_ )*'(.*)'\s*$")
INFO_PROCESS = re.compile(r"^([0-9a-f]{8}) (.*)$")
INFO_THREAD = re.compile(r"^\t([0-9a-f]{8})\s")


def _read(path, limit=None):
    try:
        with open(path, "rb") as f:
            return f.read(limit).decode("utf-8", "replace")
    except OSError:
        return None


def _pids():
    return [int(p) for p in os.listdir("/proc") if p.isdigit()]


def _stat(pid):
    """(state, ppid) from /proc/PID/stat, or None for a process gone."""
    text = _read("/proc/%d/stat" % pid)
    if text is None:
        return None
    fields = text.rpartition(")")[2].split()
    return fields[0], int(fields[1])


def session_members(session):
    found = []
    for pid in _pids():
        try:
            if os.getsid(pid) == session:
                found.append(pid)
        except OSError:
            continue
    return sorted(found)


def with_descendants(pids):
    parents = {}
    for pid in _pids():
        stat = _stat(pid)
        if stat:
            parents[pid] = stat[1]
    found = [p for p in pids if p in parents]
    for pid in sorted(parents):
        chain, seen = pid, set()
        while chain in parents and chain not in seen and chain not in found:
            seen.add(chain)
            chain = parents[chain]
        if chain in found and pid not in found:
            found.append(pid)
    return sorted(found)


def is_wine(pid):
    """Whether the process is a Windows program's (the Wine server's own are not)."""
    try:
        exe = os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return False
    if os.path.basename(exe).startswith("wineserver"):
        return False
    return bool(WINE_PROCESS.search(exe)) or "/wine/" in exe


def _tool(command, out, limit=TOOL_LIMIT, env=None, input_text=None):
    """Runs a tool in a session of its own, its output through a file (a
    Wine program's services keep a pipe open), and prints that output; a
    tool that has not answered within the limit is ended and said to."""
    with tempfile.TemporaryFile() as result, tempfile.TemporaryFile() as given:
        if input_text:
            given.write(input_text.encode())
            given.seek(0)
        try:
            child = subprocess.Popen(command, stdin=given, stdout=result, stderr=subprocess.STDOUT,
                                     env=env, start_new_session=True)
        except OSError as e:
            out.write("    (%s could not run: %s)\n" % (command[0], e))
            return ""
        try:
            child.wait(limit)
            late = None
        except subprocess.TimeoutExpired:
            late = limit
            _kill_session(child.pid)
            child.wait()
        result.seek(0)
        text = result.read().decode("utf-8", "replace")
    out.write(text if text.endswith("\n") or not text else text + "\n")
    if late:
        out.write("    (%s gave no full answer within %d s; ended)\n" % (os.path.basename(command[0]), late))
    return text


def _threads(pid, out):
    task = "/proc/%d/task" % pid
    try:
        tids = sorted(os.listdir(task), key=int)
    except OSError:
        out.write("  (gone)\n")
        return
    for tid in tids:
        base = "%s/%s/" % (task, tid)
        stat = _read(base + "stat") or ""
        state = (stat.rpartition(")")[2].split() or ["?"])[0]
        name = (_read(base + "comm") or "?").strip()
        wchan = (_read(base + "wchan") or "?").strip() or "-"
        out.write("  thread %s (%s) state %s waits in %s\n" % (tid, name, state, wchan))
        stack = _read(base + "stack")
        if stack and stack.strip():
            out.write("    " + stack.strip().replace("\n", "\n    ") + "\n")


def _describe(pid, out):
    stat = _stat(pid)
    if stat is None:
        return
    command = (_read("/proc/%d/cmdline" % pid, 4096) or "").replace("\0", " ").strip()
    name = (_read("/proc/%d/comm" % pid) or "?").strip()
    out.write("== process %d (%s) parent %d state %s: %s\n" % (pid, name, stat[1], stat[0], command[:200]))
    _threads(pid, out)


def _environment_of(pid):
    text = _read("/proc/%d/environ" % pid) or ""
    return dict(item.partition("=")[::2] for item in text.split("\0") if "=" in item)


def _server_folder(prefix):
    """The Wine server's folder for a prefix, as Wine names it."""
    try:
        st = os.stat(prefix)
    except OSError:
        return None
    return "server-%x-%x" % (st.st_dev, st.st_ino)


def _wine_servers():
    """The running Wine servers: pid and working folder (a prefix's server
    works in the folder _server_folder names)."""
    for pid in _pids():
        if not (_read("/proc/%d/comm" % pid) or "").startswith("wineserver"):
            continue
        try:
            yield pid, os.readlink("/proc/%d/cwd" % pid)
        except OSError:
            yield pid, "?"


def wine_prefix(env):
    """The Wine prefix that programs started with the environment use."""
    return env.get("WINEPREFIX") or os.path.join(env.get("HOME", "/root"), ".wine")


def prefix_server(prefix, servers=None):
    """The pid of the Wine server that serves the prefix, or None; servers:
    _wine_servers()'s list, when the caller has it already."""
    folder = _server_folder(prefix)
    for pid, cwd in servers if servers is not None else _wine_servers():
        if folder is not None and os.path.basename(cwd) == folder:
            return pid
    return None


def _wine_view(wine_pids, out, attach=True):
    """The Wine servers and, through winedbg, the Windows processes and
    (attach) the stacks of those given."""
    env = dict(os.environ)
    if wine_pids:
        env.update({k: v for k, v in _environment_of(wine_pids[0]).items() if k in ("WINEPREFIX", "HOME")})
    # winedbg runs on the real clock and says nothing of its own.
    for name in ("LD_PRELOAD", "FAKETIME", "FAST_CLOCK_RATE"):
        env.pop(name, None)
    env["WINEDEBUG"] = "-all"
    prefix = wine_prefix(env)
    servers = list(_wine_servers())
    ours = prefix_server(prefix, servers)
    for pid, cwd in servers:
        out.write("== Wine server %d (%s%s)\n" % (pid, cwd, ", the prefix's" if pid == ours else ""))
        _describe(pid, out)
    if ours is None:
        out.write("== no Wine server runs for the prefix %s: winedbg is not run (it would start one)\n" % prefix)
        return
    if not shutil.which("winedbg"):
        out.write("== no winedbg on this machine\n")
        return
    out.write("== the Wine server's view (winedbg, prefix %s): processes and threads\n" % prefix)
    listing = _tool(["winedbg"], out, env=env, input_text="info proc\ninfo thread\nquit\n")
    # A Windows program's process carries its name, or its path as the
    # first word of its command line.
    names = set()
    for p in wine_pids:
        names.add((_read("/proc/%d/comm" % p) or "").strip())
        first = (_read("/proc/%d/cmdline" % p, 4096) or "").split("\0")[0]
        names.add(re.split(r"[\\/]", first)[-1][:15])
    windows, top, skip = [], None, set()
    for line in listing.split("\n"):
        match = INFO_PROC.match(line.replace("Wine-dbg>", ""))
        if not match:
            continue
        if "\\_ " not in line:
            top = match.group(1)
        if line.replace("Wine-dbg>", "").startswith("="):
            skip |= {match.group(1), top}  # winedbg and what started it
        elif match.group(2)[:15] in names:
            windows.append(match.group(1))
    windows = [w for w in windows if w not in skip]
    threads = {}
    current = None
    for line in listing.split("\n"):
        line = line.replace("Wine-dbg>", "")
        process, thread = INFO_PROCESS.match(line), INFO_THREAD.match(line)
        if process:
            current = process.group(1)
        elif thread and current in windows:
            threads.setdefault(current, []).append(thread.group(1))
    commands = []
    for process in windows:
        commands += ["attach 0x%s" % process] + ["bt 0x%s" % t for t in threads.get(process, [])] + ["detach"]
    if commands and not attach:
        out.write("== the stacks of the program's Windows threads are left out: it is still to end by itself\n")
    elif commands:
        out.write("== the stacks of the program's Windows threads (winedbg)\n")
        _tool(["winedbg"], out, env=env, input_text="\n".join(commands + ["quit"]) + "\n")


def show(pids=None, session=None, out=None, title=None, attach=True):
    """Prints where the given processes (with their descendants) or the
    processes of the session wait. attach=False leaves out winedbg's stacks
    of the Windows threads, for a program that is to go on and end by
    itself: a debugger that attaches and leaves can end it with a status of
    its own (0xC0000354)."""
    out = out or sys.stdout
    out.flush()
    members = session_members(session) if session is not None else []
    members = with_descendants(sorted(set(members) | set(pids or [])))
    out.write("==== %s\n" % (title or "where the processes wait"))
    if not members:
        out.write("(no process left)\n")
    for pid in members:
        _describe(pid, out)
    gdb = shutil.which("gdb") if os.environ.get("BRISKO_WAITS_GDB") != "no" else None
    if gdb:
        for pid in members:
            out.write("== native stacks of %d (gdb)\n" % pid)
            out.flush()
            _tool([gdb, "-p", str(pid), "-batch", "-ex", "thread apply all bt 12"], out)
    wine = [p for p in members if is_wine(p)]
    if wine or any((_read("/proc/%d/comm" % p) or "").startswith("wineserver") for p in members):
        _wine_view(wine, out, attach)
    out.write("==== end of where the processes wait\n")
    out.flush()


def _kill_session(session):
    """Kills every process of the session (its process groups included)."""
    for _ in range(3):
        members = session_members(session)
        if not members:
            return
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.05)


def kill_all(session, child=None):
    _kill_session(session)
    if child is not None:
        child.wait()


def wait_limited(child, limit, what, out=None):
    """Waits for a child started with start_new_session=True; when it has
    not ended within the limit, prints where its session waits, kills the
    session and returns None."""
    try:
        return child.wait(limit)
    except subprocess.TimeoutExpired:
        out = out or sys.stdout
        out.write("LIMIT: %s did not end within %d s\n" % (what, limit))
        show(session=child.pid, out=out, title="where %s waits" % what)
        kill_all(child.pid, child)
        return None


def run_limited(command, limit, what=None, **popen):
    """subprocess.run in a session of its own with a time limit that
    prints the state before it kills: the CompletedProcess, its
    returncode TIMED_OUT when the limit ran out."""
    what = what or " ".join(command)[:120]
    popen.setdefault("start_new_session", True)
    given = popen.pop("input", None)
    if given is not None:
        popen["stdin"] = subprocess.PIPE
    capture = popen.pop("capture_output", False)
    if capture:
        popen["stdout"] = popen["stderr"] = subprocess.PIPE
    child = subprocess.Popen(command, **popen)
    try:
        stdout, stderr = child.communicate(given, timeout=limit)
        status = child.returncode
    except subprocess.TimeoutExpired:
        sys.stdout.write("LIMIT: %s did not end within %d s\n" % (what, limit))
        show(session=child.pid, title="where %s waits" % what)
        _kill_session(child.pid)
        try:
            stdout, stderr = child.communicate(timeout=TOOL_LIMIT)
        except subprocess.TimeoutExpired:  # a process outside the session holds its output
            stdout = stderr = None
            child.kill()
            child.wait()
        status = TIMED_OUT
    return subprocess.CompletedProcess(command, status, stdout, stderr)


def _main(argv):
    if len(argv) >= 2 and argv[0] == "show":
        if argv[1] == "--session":
            show(session=int(argv[2]))
        else:
            show(pids=[int(p) for p in argv[1:]])
        return 0
    if len(argv) >= 3 and argv[0] == "limit":
        limit = float(argv[1])
        rest = argv[2:]
        what = None
        if rest[:1] == ["--what"]:
            what, rest = rest[1], rest[2:]
        if rest[:1] == ["--"]:
            rest = rest[1:]
        if not rest:
            return 2
        child = subprocess.Popen(rest, start_new_session=True)
        # A stop of this runner stops the command's session too.
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, lambda number, _frame: (kill_all(child.pid), sys.exit(128 + number)))
        # The report on standard error: a caller may be reading the
        # command's standard output.
        status = wait_limited(child, limit, what or " ".join(rest)[:120], out=sys.stderr)
        if status is None:
            return TIMED_OUT
        return 128 - status if status < 0 else status
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
