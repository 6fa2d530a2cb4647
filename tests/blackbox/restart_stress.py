#!/usr/bin/env python3
"""Restarts with input arriving around them: brisko (or Brisko.exe under
wine64) runs with its clock accelerated, so that 300 seconds pass in a
tenth of one, and is fed numbered messages. Before many of them the driver
waits for the next restart notice and then writes at once or a moment
later; some messages are never answered by the peer, so that their worker
hangs in the send and is replaced there. Every message must arrive exactly
once and in order, and the program must end with status 0 after its input.

The pacing waits for events (a restart notice, a message at the peer),
never for time alone, and is drawn from a seeded random sequence, so a run
on a busy machine takes longer but gives the same answer.

With --full-backlog the peer never accepts (its queue of connections is
full, so each connect waits): every worker is replaced inside connect, and
handles and memory must stay as they were, less what Wine keeps of each
terminated thread.

Under Wine the exit status is the program's own Windows exit code, which
the launcher given by --exit-code writes to a file: 2 when a message was
not sent (a hung one), 0 otherwise.

Usage: restart_stress.py --brisko PATH [--fast-clock LIB | --wine --server-keeper EXE --exit-code EXE]
                         [--messages N] [--restarts N] [--seed N]
                         [--soak | --full-backlog] [--process-stats PATH]
"""
import argparse
import os
import random
import shutil
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the checkout
sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)),
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")]
import waits  # noqa: E402  where a program that does not end waits

CLOCK_RATE = 3000  # 300 seconds pass in 0.1 s
NOTICE = b"Restarting processing thread."
STOPPED_LINE = re.compile(rb"^Message ([0-9]+) was not sent: no answer within 300 seconds, its send was stopped "
                          rb"\(evtm_text \"([^\"]*)\"\)\.$")
SUMMARY_LINE = re.compile(rb"^Messages not sent: ([0-9]+) of ([0-9]+), numbers ([0-9, ]+)( and [0-9]+ more)?\.$")
WINE_REMARK = re.compile(rb"^(wine: |0x[0-9a-f]+:[0-9]+: )")
EVENT_TIMEOUT = 120  # seconds; only a fault makes a wait this long


class Peer:
    """The event manager's side of the client library's wire format: it
    records each message's text and answers 0, or never answers a message
    whose text ends in 'hang' (the connection stays open until stop)."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.texts = []  # (the connection's place in the accept queue, the text)
        self.lock = threading.Condition()
        self.held = []
        self.closing = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        # Connections are numbered in the order of the accept queue, which is
        # the order in which the program connected: a message whose serving
        # thread is scheduled late still takes its place before the next one.
        place = 0
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            place += 1
            threading.Thread(target=self._serve, args=(conn, place), daemon=True).start()

    @staticmethod
    def _read(conn, size):
        data = b""
        while len(data) < size:
            chunk = conn.recv(size - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def _serve(self, conn, place):
        header = self._read(conn, 8)
        if header is None or header[:4] != b"MWK1":
            conn.close()
            return
        payload = self._read(conn, struct.unpack("<I", header[4:])[0])
        if payload is None:
            conn.close()
            return
        # 7 integers and the severity, then evtm_text: flag, length, bytes.
        at = 7 * 4 + 4
        present = payload[at]
        length = struct.unpack("<I", payload[at + 1:at + 5])[0]
        text = payload[at + 5:at + 5 + length].decode("latin-1") if present else ""
        with self.lock:
            self.texts.append((place, text))
            self.lock.notify_all()
            if text.endswith("hang"):
                self.held.append(conn)
                return
        conn.sendall(struct.pack("<i", 0))
        conn.close()

    def received(self):
        with self.lock:
            return [text for _, text in sorted(self.texts)]

    def wait_for(self, count):
        deadline = time.monotonic() + EVENT_TIMEOUT
        with self.lock:
            while len(self.texts) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
        return True

    def stop(self):
        self.listener.close()
        with self.lock:
            for conn in self.held:
                conn.close()


class FullBacklog:
    """A loopback listener whose queue of connections waiting to be
    accepted is full: the kernel drops further connection requests, so a
    connect to it waits instead of failing. It never accepts, and records
    nothing."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.clients = []
        self.full = False
        for _ in range(16):
            client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            client.setblocking(False)
            client.connect_ex(("127.0.0.1", self.port))
            self.clients.append(client)
            if not select.select([], [client], [], 0.5)[1]:
                self.full = True  # this connect waits: the queue is full
                break

    def received(self):
        return []

    def wait_for(self, count):
        return True  # nothing is to arrive

    def stop(self):
        for s in self.clients + [self.listener]:
            s.close()


def backlog_plan(messages):
    """Each message's worker waits in connect and is replaced there; the
    next one takes the next message."""
    actions = [("sample", "before the input")]
    for n in range(1, messages + 1):
        actions += [("send", text_of(n, False)), ("restart",)]
        if n == 5:
            actions.append(("sample", "after 5 restarts in connect"))
    actions.append(("sample", "after %d restarts in connect" % messages))
    return actions


def restarts(err_path):
    with open(err_path, "rb") as f:
        return f.read().count(NOTICE)


# Brisko's guard's last line: a guarded step after a forced stop did not
# finish within 60 s, and the program ended with status 1.
GUARD_LINE = re.compile(rb"^Brisko is ending: .* did not (finish|begin) within 60 seconds\. "
                        rb"A send stopped by force may have left a lock of the system taken\.\r?$", re.M)

# A run that Brisko's guard ended is made once more. Under Wine a thread
# terminated in a send can be stopped inside Wine's own system calls, holding
# a lock of Wine's (seen: the supervisor waiting in NtClose on a mutex of
# Wine's ntdll, once in about twenty soaks with both processors busy): the
# guard's end is then the program's answer, not a fault, but the run checks
# nothing of what it is for. Two such ends in a row fail.
GUARD_RUNS = 2

# A restart this late (seconds of real time; at the clocks of these runs a
# restart comes every 0.1 to 3 s) has the program's threads shown while it
# still runs: Brisko's guard ends a restart hung for 60 s, and with it what
# would show where it hung.
LATE_RESTART = 20


def wait_for_restart_after(err_path, seen, child):
    started = time.monotonic()
    deadline = started + EVENT_TIMEOUT
    shown = False
    while time.monotonic() < deadline and child.poll() is None:
        now = restarts(err_path)
        if now > seen:
            return now
        if not shown and time.monotonic() - started > LATE_RESTART:
            shown = True
            print("  restart %d is %d s late; where the program waits:" % (seen + 1, LATE_RESTART))
            waits.show(session=child.pid, attach=False)
        time.sleep(0.002)
    return None


def show_threads(session):
    """Where the threads of a program that does not end stand, for the
    report (tests/support/waits.py)."""
    waits.show(session=session)


def text_of(n, hang):
    return "stress %04d%s" % (n, " hang" if hang else "")


def stress_plan(rng, messages):
    """Numbered messages; before many of them the next restart is awaited,
    then a pause of 0 to 60 ms; every 23rd one is never answered."""
    actions = []
    for n in range(1, messages + 1):
        hang = n % 23 == 11
        if rng.random() < 0.45:
            actions.append(("restart",))
        pause = rng.choice([0, 0, 0, 0.001, 0.005, 0.02, 0.06])
        if pause:
            actions.append(("pause", pause))
        actions.append(("send", text_of(n, hang)))
    return actions


def soak_plan(idle_restarts, hung_restarts):
    """Restarts of an idle reader with a message after every tenth, then
    workers hung in their send, each followed by one answered message.
    Samples after a warm-up and at the end of each part."""
    actions = []
    n = 0
    for r in range(1, idle_restarts + 1):
        actions.append(("restart",))
        if r % 10 == 0:
            n += 1
            actions += [("send", text_of(n, False)), ("arrived", n)]
        if r == 20:
            actions.append(("sample", "after %d idle restarts" % r))
    actions.append(("sample", "after %d idle restarts" % idle_restarts))
    for _ in range(hung_restarts):
        n += 2
        actions += [("send", text_of(n - 1, True)), ("arrived", n - 1), ("restart",),
                    ("send", text_of(n, False)), ("arrived", n)]
    actions.append(("sample", "after %d hung sends" % hung_restarts))
    return actions


# What to preload for the accelerated clock: a system whose Wine calls
# clock functions that the library does not fake names a list with a shim.
FAKETIME_LIBRARY = os.environ.get("BRISKO_FAKETIME_PRELOAD", "/usr/$LIB/faketime/libfaketime.so.1")


def fake_clock_environment(env, rate):
    """The time-faking library's own environment, not its wrapper: the
    wrapper waits on after its program while a Wine server started below it
    still runs."""
    return dict(env, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="+0 x%d" % rate)


class WineServerKept:
    """A Wine server that runs, on the given accelerated clock, for as long
    as a part of the driver does: the program measures its idle time with
    GetTickCount, which Wine takes from its server, so the server has to run
    at the program's rate. A program started under the accelerated clock
    gives up on a server that is still starting, or one that is just going
    away after the previous test, within a fraction of a second; so a server
    left over is awaited, and this one is up before the program starts and
    throughout, kept by a program that waits for the end of its input."""

    def __init__(self, args, rate):
        self.keeper = None
        if not args.wine:
            return
        env = fake_clock_environment(environment(args, 0), rate)
        # A server that a process ended by TerminateProcess left with a
        # connection open never ends by itself: after a minute it is ended.
        try:
            subprocess.call(["wineserver", "-w"], env=env, timeout=60)
        except subprocess.TimeoutExpired:  # expected now and then: no report
            waits.run_limited(["wineserver", "-k"], EVENT_TIMEOUT, "the end of a Wine server left over", env=env)
        self.keeper = subprocess.Popen(["wine", args.server_keeper], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                       start_new_session=True)
        # A run that ends at once: the server is up before the program starts.
        started = waits.run_limited(["wine", args.server_keeper], EVENT_TIMEOUT, "the start of the Wine server",
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env)
        if started.returncode == waits.TIMED_OUT:
            self.close()
            raise SystemExit("FAIL: the Wine server did not start within %d s" % EVENT_TIMEOUT)

    def close(self):
        """Ends the keeper; the failures seen in the server's keeping."""
        failures = []
        if self.keeper is not None:
            if self.keeper.poll() is not None:
                # Its server went away under the runs (it ended, or a
                # `wineserver -k` of another run in the prefix ended it), and
                # with it every program of the prefix, without exit codes.
                failures.append("the keeper of the Wine server ended before the runs did (%s; %s)"
                                % (unix_end(self.keeper.returncode), prefix_server_state()))
            self.keeper.stdin.close()
            if waits.wait_limited(self.keeper, EVENT_TIMEOUT, "the keeper of the Wine server") is None:
                failures.append("the keeper of the Wine server did not end after its input")
        return failures


def unix_end(returncode):
    """How a Unix process ended, from Popen's returncode."""
    if returncode is None:
        return "still running"
    if returncode < 0:
        return "wine's process killed by signal %d" % -returncode
    return "wine's process ended with %d" % returncode


def prefix_server_state():
    pid = waits.prefix_server(waits.wine_prefix(os.environ))
    return "the prefix's Wine server %s" % ("runs, pid %d" % pid if pid else "is gone")


def command(args):
    if args.wine:
        return ["wine", args.brisko]
    return [args.brisko]


def environment(args, port):
    env = dict(os.environ, MORWICK_PORT=str(port))
    if args.wine:
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    else:
        env["LD_PRELOAD"] = args.fast_clock
        env["FAST_CLOCK_RATE"] = str(args.rate)
    return env


def linux_process(session, name):
    """The pid of the process named `name` in the session (wine's process
    for a Windows program carries the program's name)."""
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.getsid(int(pid)) == session:
                with open("/proc/%s/comm" % pid) as f:
                    if f.read().strip() == name:
                        return int(pid)
        except OSError:
            continue
    return None


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Run:
    def __init__(self, args, peer):
        self.args = args
        self.peer = peer
        self.work = tempfile.mkdtemp(prefix="brisko-stress-")
        self.err_path = os.path.join(self.work, "stderr")
        self.failures = []
        self.samples = []
        self.sent = []
        self.seen = 0
        with open(self.err_path, "wb") as err, open(os.path.join(self.work, "stdout"), "wb") as out:
            env = environment(args, peer.port)
            self.exit_code_path = os.path.join(self.work, "exit-code")
            launch = command(args)
            if args.wine:
                env = fake_clock_environment(env, args.rate)
                launch = ["wine", args.exit_code, self.exit_code_path, args.brisko]
            self.child = subprocess.Popen(launch, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                          env=env, cwd=self.work,
                                          start_new_session=True)

    def sample(self, label):
        """Handles and private bytes as Windows sees them, and the resident
        memory of wine's process for the program. The sampling program is
        Wine's as much as ours: an attempt that finds no figures is made
        again, up to SAMPLE_ATTEMPTS, and each such attempt is reported."""
        pid = linux_process(self.child.pid, os.path.basename(self.args.brisko))
        handles = private = None
        for attempt in range(1, SAMPLE_ATTEMPTS + 1):
            stats = waits.run_limited(["wine", self.args.process_stats, os.path.basename(self.args.brisko)],
                                      EVENT_TIMEOUT, "the sample of handles and memory",
                                      capture_output=True, text=True, env=environment(self.args, 0))
            if stats.returncode == waits.TIMED_OUT:
                self.failures.append("the sample '%s' did not end within %d s" % (label, EVENT_TIMEOUT))
                break
            for line in (stats.stdout or "").split("\n"):
                if "handles=" in line:
                    fields = dict(f.split("=") for f in line.split()[1:])
                    handles, private = int(fields["handles"]), int(fields["private"]) // 1024
            if handles is not None:
                break
            print("  sample '%s', attempt %d: no figures (exit status %s, Brisko.exe %s); output %r, errors %r"
                  % (label, attempt, stats.returncode,
                     "running" if self.child.poll() is None else "ended with %s" % self.child.returncode,
                     (stats.stdout or "")[-300:], (stats.stderr or "")[-300:]))
        self.samples.append((label, handles, private, resident_kib(pid) if pid else None))

    def execute(self, actions):
        for action in actions:
            kind = action[0]
            if kind == "restart":
                self.seen = wait_for_restart_after(self.err_path, self.seen, self.child)
                if self.seen is None:
                    with open(self.err_path, "rb") as f:
                        err = f.read()[-600:]
                    self.failures.append("no restart came after message %d (%s); standard error ends: %r"
                                         % (len(self.sent), "still running" if self.child.poll() is None
                                            else "ended with %d" % self.child.returncode, err))
                    if self.child.poll() is None:
                        show_threads(self.child.pid)
                    return
            elif kind == "pause":
                time.sleep(action[1])
            elif kind == "send":
                self.sent.append(action[1])
                try:
                    self.child.stdin.write(("evtm_text\t%s\n\n" % action[1]).encode())
                    self.child.stdin.flush()
                except BrokenPipeError:
                    self.failures.append("brisko stopped reading before message %d" % len(self.sent))
                    return
            elif kind == "arrived":
                if not self.peer.wait_for(action[1]):
                    self.failures.append("message %d never arrived" % action[1])
                    if self.child.poll() is None:
                        show_threads(self.child.pid)
                    return
            elif kind == "sample":
                self.sample(action[1])

    def finish(self):
        """Ends the input once everything has arrived; the exit status, and
        how long after the end of the input the program ended."""
        if not self.failures and not self.peer.wait_for(len(self.sent)):
            self.failures.append("only %d of %d messages arrived" % (len(self.peer.received()), len(self.sent)))
            if self.child.poll() is None:
                show_threads(self.child.pid)
        try:
            self.child.stdin.close()
        except BrokenPipeError:
            pass
        ended_input = time.monotonic()
        status = waits.wait_limited(self.child, EVENT_TIMEOUT, "brisko after the end of its input")
        if status is None:
            self.failures.append("brisko did not end after its input")
        after = time.monotonic() - ended_input
        if self.args.wine:
            status = self.windows_exit_code()
        return status, after

    def windows_exit_code(self):
        """Brisko.exe's own exit code, from the launcher's file (written
        once Brisko.exe has ended, which it has when wine's process has)."""
        try:
            with open(self.exit_code_path) as f:
                return int(f.read())
        except (OSError, ValueError):
            self.failures.append("the launcher wrote no exit code (%s; %s)"
                                 % (unix_end(self.child.returncode), prefix_server_state()))
            return None

    def stopped_sends(self):
        """The numbers of the messages whose send the program stopped, from
        their lines on standard error."""
        with open(self.err_path, "rb") as f:
            lines = f.read().replace(b"\r\n", b"\n").split(b"\n")
        return [int(m.group(1)) for m in map(STOPPED_LINE.match, lines) if m]

    def kill(self):
        if self.child.poll() is None:
            waits.kill_all(self.child.pid, self.child)

    def check(self, status):
        received = self.peer.received()
        sent = [] if self.args.full_backlog else self.sent
        # Every message whose send hung was stopped and is not sent: the
        # status says so, and each has its line (checked below). A send
        # that was merely slow may be stopped too, on a clock this fast:
        # its message has arrived, yet counts as not sent.
        hung = [n for n, t in enumerate(self.sent, 1) if t.endswith("hang") or self.args.full_backlog]
        stopped = self.stopped_sends()
        expected_status = 2 if hung or stopped else 0
        if status != expected_status:
            self.failures.append("exit status %s, expected %d" % (status, expected_status))
        if received != sent:
            missing = [t for t in sent if t not in received]
            twice = sorted({t for t in received if received.count(t) > 1})
            self.failures.append("messages lost: %s; twice: %s; in order: %s" % (
                missing[:10], twice[:10], [t for t in received if t in sent] == sent))
        # The banner once, then nothing but the notices, each with its empty line.
        with open(self.err_path, "rb") as f:
            err_text = f.read().replace(b"\r\n", b"\n")
        if self.args.wine:  # Wine's own remarks (its prefix, its server's objects) are not the program's
            err_text = b"\n".join(l for l in err_text.split(b"\n") if not WINE_REMARK.match(l))
        rest = err_text.partition(NOTICE)[2]
        summary = None
        unexpected = []
        for line in rest.split(b"\n"):
            match = STOPPED_LINE.match(line)
            if match:
                if match.group(2).decode("latin-1") != self.sent[int(match.group(1)) - 1][:40]:
                    unexpected.append(line)
            elif SUMMARY_LINE.match(line) and summary is None:
                summary = SUMMARY_LINE.match(line)
            elif line not in (b"", NOTICE):
                unexpected.append(line)
        if err_text.count(b"Welcome to Brisko") != 1 or unexpected:
            self.failures.append("unexpected standard error: %r" % b"\n".join(unexpected)[:300])
        slow = [n for n in stopped if n not in hung]
        if [n for n in stopped if n in hung] != hung or any(self.sent[n - 1] not in received for n in slow):
            self.failures.append("lines of stopped sends for %s, expected %s and any that arrived" % (
                stopped[:10], hung[:10]))
        if slow:
            print("  %d slow sends stopped after their message had arrived: %s" % (len(slow), slow[:10]))
        listed = [] if summary is None else [int(n) for n in summary.group(3).split(b", ")]
        if stopped and (summary is None or int(summary.group(1)) != len(stopped)
                        or int(summary.group(2)) != len(self.sent) or listed != stopped[:20]):
            self.failures.append("last line %r, expected %d of %d unsent" % (
                summary.group(0) if summary else None, len(stopped), len(self.sent)))
        if not stopped and summary is not None:
            self.failures.append("a last line of unsent messages, but every one was sent")
        return received


# A sample whose program gives no figures is taken again, at most this
# often (seen under load: two in fifteen full-backlog runs lost their last
# sample).
SAMPLE_ATTEMPTS = 3

# Growth allowed between samples. Restarts of an idle reader must cost
# nothing that stays: the first twenty settle the heap and Wine's own
# bookkeeping, after that only a message in flight may hold a handle. A
# worker hung in its send has to be terminated, and Wine frees neither the
# stack of a terminated thread nor its Winsock's per-thread event (Windows
# XP and Server 2003 keep the stack too); what is ours (the parser, the
# client library's socket and network start-up) must not stay. A leak of
# the old size (a parser of about 0.5 MB per restart, or a socket per hung
# send) exceeds these bounds many times over.
HANDLE_ALLOWANCE = 4
MEMORY_ALLOWANCE_KIB = 8192  # under 46 KiB a restart over 180 restarts; Wine commits heap in steps
STACK_KIB = 1024 + 64         # a thread's stack as Wine gives it, and a page table's worth
WINE_HANDLES_PER_TERMINATION = 1
BACKLOG_MESSAGES = 20


def check_growth(run, first, last, terminations):
    label = "from '%s' to '%s'" % (first[0], last[0])
    handles = HANDLE_ALLOWANCE + WINE_HANDLES_PER_TERMINATION * terminations
    memory = MEMORY_ALLOWANCE_KIB + STACK_KIB * terminations
    for what, at, allowed in (("handles", 1, handles), ("private KiB", 2, memory), ("resident KiB", 3, memory)):
        if first[at] is None or last[at] is None or last[at] - first[at] > allowed:
            run.failures.append("%s %s -> %s %s (allowed: %d more)" % (what, first[at], last[at], label, allowed))


def check_flat(run, hung_restarts):
    if len(run.samples) != 3:  # the run stopped early, and says why
        run.failures.append("only %d of the 3 samples were taken" % len(run.samples))
        return
    warm, idle, hung = run.samples
    check_growth(run, warm, idle, 0)
    check_growth(run, idle, hung, hung_restarts)


def idle_cpu_share(args):
    """Processor time of an idle program over a few restarts, at a clock
    only 100 times faster (a restart every 3 s; under Wine its server must
    run at that rate too): a waiting thread that spins shows as a share
    near one."""
    slow = argparse.Namespace(**dict(vars(args), rate=100))
    peer = Peer()
    run = Run(slow, peer)
    try:
        run.execute([("restart",)])
        pid = linux_process(run.child.pid, os.path.basename(args.brisko))
        if pid is None:
            return 1.0, ["the program's process was not found"]
        cpu, wall = cpu_seconds(pid), time.monotonic()
        run.execute([("restart",), ("restart",)])
        share = (cpu_seconds(pid) - cpu) / (time.monotonic() - wall)
        status, _ = run.finish()
        run.check(status)
    finally:
        peer.stop()
        run.kill()
    return share, run.failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brisko", required=True)
    parser.add_argument("--fast-clock")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--messages", type=int, default=500)
    parser.add_argument("--restarts", type=int, default=200)
    parser.add_argument("--seed", type=int, default=20261212)
    parser.add_argument("--rate", type=int, default=CLOCK_RATE)
    parser.add_argument("--soak", action="store_true",
                        help="200 idle restarts and 100 hung sends: memory and handles flat (wine)")
    parser.add_argument("--full-backlog", action="store_true",
                        help="a peer that never accepts: every worker replaced inside connect (wine)")
    parser.add_argument("--process-stats", help="the Windows program that shows a process's handles")
    parser.add_argument("--server-keeper", help="the Windows program that keeps the Wine server up (--wine)")
    parser.add_argument("--exit-code", help="the Windows program that runs Brisko.exe and writes its exit code (--wine)")
    args = parser.parse_args()
    if not args.wine and not args.fast_clock:
        parser.error("--fast-clock is needed without --wine")
    if args.wine and not (args.server_keeper and args.exit_code):
        parser.error("--server-keeper and --exit-code are needed with --wine")
    if (args.soak or args.full_backlog) and not (args.wine and args.process_stats):
        parser.error("--soak and --full-backlog run the Windows build and need --process-stats")

    copy_folder = None
    if args.fast_clock and any(c in args.fast_clock for c in " :"):
        # The dynamic loader splits LD_PRELOAD at spaces and colons: a copy
        # in a folder whose path holds neither.
        base = os.environ.get("TMPDIR", "/tmp")
        if not base.startswith("/") or any(c in base for c in " :"):
            base = "/tmp"
        copy_folder = tempfile.mkdtemp(prefix="brisko-clock-", dir=base)
        args.fast_clock = shutil.copy(args.fast_clock, copy_folder)
    server = WineServerKept(args, args.rate)
    failures = []
    try:
        failures = run_all(args, parser)
    finally:
        failures += server.close()
        if copy_folder:
            shutil.rmtree(copy_folder, ignore_errors=True)
    if args.soak:
        server = WineServerKept(args, 100)
        keeping = []
        try:
            share, idle_failures = idle_cpu_share(args)
        finally:
            keeping = server.close()
        print("  idle: processor time %.1f %% of the wall time over two restarts" % (share * 100))
        failures += idle_failures + keeping
        if share > 0.2:
            failures.append("an idle program used %.0f %% of a processor" % (share * 100))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


def run_all(args, parser):
    started = time.monotonic()
    if args.soak:
        actions = soak_plan(200, 100)
    elif args.full_backlog:
        actions = backlog_plan(BACKLOG_MESSAGES)
    else:
        actions = stress_plan(random.Random(args.seed), args.messages)
        if sum(1 for a in actions if a[0] == "restart") < args.restarts:
            parser.error("the plan waits for fewer restarts than asked for")
    for attempt in range(1, GUARD_RUNS + 1):
        failures, guard_ended = run_once(args, actions, started)
        if not guard_ended:
            return failures
        print("  run %d: Brisko's guard ended the program (status 1 and its line) after a forced stop%s"
              % (attempt, "; once more" if attempt < GUARD_RUNS else ""))
        for failure in failures:
            print("    that run: %s" % failure)
    return failures + ["Brisko's guard ended the program in %d runs in a row" % GUARD_RUNS]


def run_once(args, actions, started):
    """One run of the plan: its failures, and whether Brisko's guard ended
    the program."""
    peer = FullBacklog() if args.full_backlog else Peer()
    if args.full_backlog and not peer.full:
        print("FAIL: the listener's queue did not fill")
        return ["the listener's queue did not fill"], False
    run = Run(args, peer)
    try:
        run.execute(actions)
        status, after = run.finish()
    finally:
        peer.stop()
        run.kill()
    received = run.check(status)
    total = restarts(run.err_path)
    if total < (300 if args.soak else BACKLOG_MESSAGES if args.full_backlog else args.restarts):
        run.failures.append("only %d restarts" % total)
    print("%s: %d messages, %d received, %d restarts, ended %.2f s after its input, %.0f s in all"
          % ("wine" if args.wine else "native", len(run.sent), len(received), total, after,
             time.monotonic() - started))
    if args.full_backlog:
        # Each worker was terminated in connect, its attempt's socket closed
        # by the client library: what stays is Wine's, as for a hung send.
        if len(run.samples) >= 2:
            check_growth(run, run.samples[1], run.samples[-1], BACKLOG_MESSAGES - 5)
        for label, handles, private, resident in run.samples:
            print("  %-28s handles %s, private %s KiB, resident %s KiB" % (label, handles, private, resident))
    if args.soak:
        check_flat(run, 100)
        for label, handles, private, resident in run.samples:
            print("  %-28s handles %s, private %s KiB, resident %s KiB" % (label, handles, private, resident))
    with open(run.err_path, "rb") as f:
        guard_ended = status == 1 and GUARD_LINE.search(f.read()) is not None
    if run.failures:
        print("  Brisko's output kept for a look: %s" % run.work)
    else:
        shutil.rmtree(run.work, ignore_errors=True)
    return run.failures, guard_ended


if __name__ == "__main__":
    sys.exit(main())
