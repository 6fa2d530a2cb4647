#!/usr/bin/env python3
"""Sends that hang holding something, stopped by force: Brisko.exe under
Wine, on an accelerated clock, with the stand-in client library hanging in
each of its ways (MORWICK_SEND_HANGS) on the second of three messages:

  heap-lock    holding the process heap's lock
  allocating   inside the C runtime's allocator, or between its calls
  loader-lock  holding the loader lock
  own-lock     holding the library's own lock, which the next send takes

After the forced stop of the hung send, Brisko.exe either goes on (the
third message is sent, or, with own-lock, hangs in turn and is stopped as
well; the status is 2) or ends with status 1 and the line of its guard. It
never hangs: each run must end within EVENT_TIMEOUT of real time after the
end of its input. For each way the run prints which it did and how long it
took from the forced stop (the line of the stopped message) to going on
or to the end.

Usage: forced_stops.py --brisko Brisko.exe --server-keeper EXE --exit-code EXE
                       [--rate N] [--way WAY]...
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import restart_stress  # noqa: E402  the peer, the kept Wine server, the clock
import waits  # noqa: E402  (found by restart_stress) where a program that does not end waits

EVENT_TIMEOUT = restart_stress.EVENT_TIMEOUT
STOPPED = b"Message 2 was not sent: no answer within 300 seconds, its send was stopped (evtm_text \"hang here\")."
STOPPED_NEXT = b"Message 3 was not sent: no answer within 300 seconds, its send was stopped (evtm_text \"after\")."
GUARD_LINE = restart_stress.GUARD_LINE
WAYS = ["heap-lock", "allocating", "loader-lock", "own-lock"]


def wait_until(condition, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.005)
    return condition()


def run_way(args, way):
    """One run; returns (failures, what it did, seconds from the forced stop)."""
    work = tempfile.mkdtemp(prefix="brisko-forced-")
    err_path = os.path.join(work, "stderr")
    code_path = os.path.join(work, "exit-code")
    peer = restart_stress.Peer()
    failures = []

    def err():
        with open(err_path, "rb") as f:
            return f.read().replace(b"\r\n", b"\n")

    def exit_code():
        try:
            with open(code_path) as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    env = restart_stress.fake_clock_environment(dict(os.environ, MORWICK_PORT=str(peer.port),
                                                     MORWICK_SEND_HANGS=way, WINEDEBUG="-all",
                                                     WINEDLLOVERRIDES="mscoree,mshtml="), args.rate)
    with open(err_path, "wb") as errors:
        child = subprocess.Popen(["wine", args.exit_code, code_path, args.brisko], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=errors, env=env, cwd=work,
                                 start_new_session=True)
    outcome, took = "hung", None
    try:
        child.stdin.write(b"evtm_text\tfirst\n\nevtm_text\thang here\n\nevtm_text\tafter\n\n")
        child.stdin.flush()
        if not wait_until(lambda: peer.received() or child.poll() is not None, EVENT_TIMEOUT) or not peer.received():
            failures.append("the first message did not arrive")
        elif not wait_until(lambda: restart_stress.NOTICE in err() or child.poll() is not None, EVENT_TIMEOUT):
            failures.append("no restart came for the hung send")
        else:
            stopped_at = time.monotonic()
            # Going on: the third message arrives, or its send hangs too and
            # is stopped in turn. Ending: the program's own end.
            went_on = lambda: "after" in peer.received() or STOPPED_NEXT in err()
            wait_until(lambda: went_on() or child.poll() is not None, EVENT_TIMEOUT)
            took = time.monotonic() - stopped_at
            outcome = "went on" if went_on() else "ended" if child.poll() is not None else "hung"
            if outcome == "hung":
                waits.show(session=child.pid, title="where Brisko.exe waits, neither going on nor ended")
        child.stdin.close()
        if waits.wait_limited(child, EVENT_TIMEOUT, "Brisko.exe after the end of its input") is None:
            failures.append("Brisko.exe did not end within %d s after its input" % EVENT_TIMEOUT)
        code = exit_code()
        text = err()
        if outcome == "went on":
            if code != 2:
                failures.append("went on, then ended with status %s, expected 2" % code)
        elif outcome == "ended":
            if code != 1 or not GUARD_LINE.search(text):
                failures.append("ended with status %s, expected 1 and the guard's line" % code)
        else:
            failures.append("neither went on nor ended")
        if way == "own-lock" and outcome != "went on":
            failures.append("a send that waits for the library's own lock is stopped as well, and the program goes on")
        shown = text.partition(b"Brisko.exe was written by the Brisko team.\n\n")[2]
        print("--- %s: standard error after the banner\n%s" % (way, shown.decode("latin-1")[-3000:]))
    finally:
        peer.stop()
        if child.poll() is None:
            waits.kill_all(child.pid, child)
        shutil.rmtree(work, ignore_errors=True)
    return failures, outcome, took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brisko", required=True)
    parser.add_argument("--server-keeper", required=True)
    parser.add_argument("--exit-code", required=True)
    parser.add_argument("--rate", type=int, default=100)
    parser.add_argument("--way", action="append", choices=WAYS)
    args = parser.parse_args()
    args.wine = True
    for name in ("brisko", "server_keeper", "exit_code"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    failures = []
    server = restart_stress.WineServerKept(args, args.rate)
    try:
        for way in args.way or WAYS:
            way_failures, outcome, took = run_way(args, way)
            print("%-12s %s%s" % (way, outcome, "" if took is None else
                                   ", %.2f s after the restart's notice (%.0f s on the program's clock)"
                                   % (took, took * args.rate)))
            failures += ["%s: %s" % (way, f) for f in way_failures]
    finally:
        failures += server.close()
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
