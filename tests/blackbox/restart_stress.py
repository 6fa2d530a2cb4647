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

Usage: restart_stress.py --brisko PATH [--fast-clock LIB | --wine]
                         [--messages N] [--restarts N] [--seed N]
"""
import argparse
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

CLOCK_RATE = 3000
NOTICE = b"Restarting processing thread."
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
        self.texts = []
        self.lock = threading.Condition()
        self.held = []
        self.closing = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    @staticmethod
    def _read(conn, size):
        data = b""
        while len(data) < size:
            chunk = conn.recv(size - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def _serve(self, conn):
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
            self.texts.append(text)
            self.lock.notify_all()
            if text.endswith("hang"):
                self.held.append(conn)
                return
        conn.sendall(struct.pack("<i", 0))
        conn.close()

    def received(self):
        with self.lock:
            return list(self.texts)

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


def restarts(err_path):
    with open(err_path, "rb") as f:
        return f.read().count(NOTICE)


def wait_for_restart_after(err_path, seen):
    deadline = time.monotonic() + EVENT_TIMEOUT
    while time.monotonic() < deadline:
        now = restarts(err_path)
        if now > seen:
            return now
        time.sleep(0.002)
    return None


def plan(rng, messages):
    """Per message: (hang, wait for a restart first, pause after it in s)."""
    steps = []
    for n in range(1, messages + 1):
        hang = n % 23 == 11
        wait = rng.random() < 0.45
        pause = rng.choice([0, 0, 0, 0.001, 0.005, 0.02, 0.06])
        steps.append((hang, wait, pause))
    return steps


def command(args):
    if args.wine:
        return ["faketime", "-f", "+0 x%d" % CLOCK_RATE, "wine", args.brisko]
    return [args.brisko]


def environment(args, port):
    env = dict(os.environ, MORWICK_PORT=str(port))
    if args.wine:
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    else:
        env["LD_PRELOAD"] = args.fast_clock
        env["FAST_CLOCK_RATE"] = str(CLOCK_RATE)
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brisko", required=True)
    parser.add_argument("--fast-clock")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--messages", type=int, default=500)
    parser.add_argument("--restarts", type=int, default=200)
    parser.add_argument("--seed", type=int, default=20261212)
    args = parser.parse_args()
    if not args.wine and not args.fast_clock:
        parser.error("--fast-clock is needed without --wine")

    rng = random.Random(args.seed)
    steps = plan(rng, args.messages)
    if sum(1 for _, wait, _ in steps if wait) < args.restarts:
        parser.error("the plan waits for fewer restarts than asked for")
    expected = ["stress %04d%s" % (n, " hang" if hang else "") for n, (hang, _, _) in enumerate(steps, 1)]

    peer = Peer()
    work = tempfile.mkdtemp(prefix="brisko-stress-")
    err_path = os.path.join(work, "stderr")
    failures = []
    started = time.monotonic()
    with open(err_path, "wb") as err, open(os.path.join(work, "stdout"), "wb") as out:
        child = subprocess.Popen(command(args), stdin=subprocess.PIPE, stdout=out, stderr=err,
                                 env=environment(args, peer.port), cwd=work)
    seen = 0
    try:
        for n, (hang, wait, pause) in enumerate(steps, 1):
            if wait:
                seen = wait_for_restart_after(err_path, seen)
                if seen is None:
                    failures.append("no restart came before message %d" % n)
                    break
                if pause:
                    time.sleep(pause)
            elif pause:
                time.sleep(pause)
            child.stdin.write(("evtm_text\t%s\n\n" % expected[n - 1]).encode())
            child.stdin.flush()
        if not failures and not peer.wait_for(len(expected)):
            failures.append("only %d of %d messages arrived" % (len(peer.received()), len(expected)))
        child.stdin.close()
        ended_input = time.monotonic()
        try:
            status = child.wait(EVENT_TIMEOUT)
        except subprocess.TimeoutExpired:
            child.kill()
            status = child.wait()
            failures.append("brisko did not end after its input")
        after = time.monotonic() - ended_input
    finally:
        peer.stop()
        if child.poll() is None:
            child.kill()

    received = peer.received()
    total = restarts(err_path)
    if status != 0:
        failures.append("exit status %d" % status)
    if received != expected:
        missing = [t for t in expected if t not in received]
        twice = sorted({t for t in received if received.count(t) > 1})
        failures.append("messages lost: %s; twice: %s; in order: %s" % (
            missing[:10], twice[:10], [t for t in received if t in expected] == expected))
    if total < args.restarts:
        failures.append("only %d restarts" % total)
    # The banner once, then nothing but the notices, each with its empty line.
    with open(err_path, "rb") as f:
        err_text = f.read().replace(b"\r\n", b"\n")
    banner, _, rest = err_text.partition(NOTICE)
    if err_text.count(b"Welcome to Brisko") != 1 or rest.replace(NOTICE, b"").strip(b"\n"):
        failures.append("unexpected standard error: %r" % rest.replace(NOTICE + b"\n\n", b"")[:300])

    print("%s: %d messages, %d received, %d restarts, ended %.2f s after its input, %.0f s in all"
          % ("wine" if args.wine else "native", len(expected), len(received), total, after,
             time.monotonic() - started))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
