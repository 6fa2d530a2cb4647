#!/usr/bin/env python3
"""The fault matrix: Brisko run once for every call through which it meets
the outside world, every fault the world can give at that call, and every
use of the call in a run, as SQLite's fault tests walk every allocation and
every I/O call. The program is brisko_matrix (matrix_main.cpp): the
product's, with the fault put into its table of outside calls.

Each run gets the same four messages, the second with a misspelt field
(a diagnostic), its input closed at once. Each run must end, within
LIMIT seconds, in one of three ways:
  status 0   every message was handed over, each once;
  status 2   the last summary ("Messages not sent: ...", on standard error
             or, where standard error was what failed, in the event log)
             names every message that was not handed over;
  status 1   a line names the cause (CAUSES), and a summary, if there is
             one, names every message that was not handed over.
Anything else fails the run: status 0 with a message missing, a status
ended by a signal, a run that did not end (where it waited is printed).

The uses of each call come from a run without a fault (the baseline), in
each scenario: `plain` (the run above) and `after a hung send` (the second
send hangs, so that the worker is replaced by force and the calls of a
restart are used too: starting the replacement, stopping the old one).

  fault_matrix.py [--wine] [--reduced] [--jobs N] BRISKO_MATRIX
    --wine      the Windows build, under wine
    --reduced   the emulated machine's set: read errors, standard error
                blocked, failed allocations (the first and every eighth),
                a hung send whose replacement cannot start
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import waits  # noqa: E402

INPUT = (b"evtm_text\tone\n\n"
         b"evtm_text\ttwo\nevtm_nodename\tx\n\n"
         b"evtm_text\tthree\n\n"
         b"evtm_text\tfour\n\n")
MESSAGES = ["one", "two", "three", "four"]
LIMIT = 90  # seconds for one run; they end in 0.1 to 8 on a quiet machine

# The faults of each call. Left out, and why:
# - read_stdin hang: a read that never returns is input not yet written,
#   which Brisko waits for as it should (the idle restarts go on meanwhile);
# - write_event hang: the event log is written without waiting (POSIX:
#   platform/eventlog-posix.cpp, tested against a socket that never reads);
# - start_thread hang at the first five uses (the guard's three threads,
#   the reader, the first worker): before the first send nothing runs that
#   could hold a lock a start needs (a replacement's start is guarded);
# - ticks and guard_clock fail or hang: a clock neither fails nor blocks,
#   it jumps or its reading comes late.
FAULTS = {
    "read_stdin": ["error", "errors", "late"],
    "write_stdout": ["error", "hang", "late"],
    "write_stderr": ["error", "errors", "hang", "hangs", "late"],
    "write_event": ["error", "errors", "late"],
    "start_thread": ["error", "hang", "late"],
    "stop_thread": ["error", "hang", "late"],
    "ticks": ["jump", "late"],
    "guard_clock": ["jump", "late"],
    "send": ["error", "errors", "hang", "late"],
    "memory": ["error", "errors"],
}
GUARD_THREADS = 3
FIRST_STARTS = GUARD_THREADS + 2  # and the reader and the first worker
REDUCED = {
    "read_stdin": ["error"],
    "write_stderr": ["hang"],
    "memory": ["error", "errors"],
    "start_thread": ["error"],
}
SCENARIOS = [
    ("plain", ""),
    ("after a hung send", "send hang 2"),
]
# In the scenario after a hung send, the calls whose uses a restart adds.
AFTER_HUNG_SEND = ["start_thread", "stop_thread", "write_stderr", "write_event", "ticks", "memory"]

CAUSES = (
    "Could not create thread",
    "Replacement thread could not be started",
    "Error stopping thread",
    "Brisko is ending:",
    "Standard input could not be read:",
    "No memory for the message buffers.",
    "Brisko could not make its signals",
)
# A guard's line that blames a forced stop, and the line of such a stop.
FORCED_BLAMED = "A send stopped by force may have left a lock of the system taken."
STOPPED = "its send was stopped"
SUMMARY = re.compile(r"^Messages not sent: (\d+) of (\d+), numbers ([0-9, ]+?)( and \d+ more)?\.$")
WINE_REMARK = re.compile(r"^(wine: |0x[0-9a-f]+:[0-9a-f]+:|[0-9a-f]+:(fixme|err|warn):)")


class Runner:
    def __init__(self, program, wine):
        self.program = program
        self.wine = wine
        self.scratch = tempfile.mkdtemp(prefix="brisko-matrix-")

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def folder_for_program(self, folder):
        return "Z:" + folder.replace("/", "\\") if self.wine else folder

    def run(self, name, fault, count=False):
        """One run: (status, the lines of standard error and then output, event log entries, sent, seconds,
        its folder); `count` notes the uses of each call."""
        folder = tempfile.mkdtemp(prefix="run-", dir=self.scratch)
        env = dict(os.environ, BRISKO_MATRIX_DIR=self.folder_for_program(folder))
        env.pop("BRISKO_FAULT", None)
        env["BRISKO_MATRIX_COUNT"] = "1" if count else "0"
        if fault:
            env["BRISKO_FAULT"] = fault
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
        command = (["wine", self.program] if self.wine else [self.program])
        began = time.monotonic()
        done = waits.run_limited(command, LIMIT, "brisko_matrix with %r" % fault, input=INPUT,
                                 capture_output=True, env=env)
        seconds = time.monotonic() - began
        # Standard output holds only "Could not create thread", a cause.
        text = (done.stderr or b"").decode("latin-1") + (done.stdout or b"").decode("latin-1")
        lines = [l for l in text.replace("\r\n", "\n").split("\n") if l and not WINE_REMARK.match(l)]
        return (done.returncode, lines, read_lines(os.path.join(folder, "events.txt")),
                read_lines(os.path.join(folder, "sent.txt")), seconds, folder)


def read_lines(path):
    try:
        with open(path, "rb") as f:
            return [l for l in f.read().decode("latin-1").split("\n") if l]
    except OSError:
        return []


def read_uses(folder):
    uses = {}
    for call in read_lines(os.path.join(folder, "uses.txt")):
        uses[call] = uses.get(call, 0) + 1
    return uses


def last_summary(lines):
    for line in reversed(lines):
        m = SUMMARY.match(line)
        if m:
            return int(m.group(1)), [int(n) for n in m.group(3).split(", ")]
    return None


def judge(status, stderr, events, sent, send_hung):
    """The outcome's class ('sent all', 'not sent listed', 'failed, cause
    named'), or None with what is wrong. `send_hung`: whether a send of the
    run hangs, which a restart then stops by force."""
    if sorted(sent) != sorted(set(sent)):
        return None, "a message was handed over twice: %r" % sent
    if any(s not in MESSAGES for s in sent):
        return None, "an unknown message was handed over: %r" % sent
    summary = last_summary(stderr) or last_summary(events)
    missing = [i + 1 for i, m in enumerate(MESSAGES) if m not in sent]
    if status == 0:
        if missing:
            return None, "status 0, but messages %r were not handed over" % missing
        return "sent all", ""
    if status == 2:
        if summary is None:
            return None, "status 2 without the summary"
        count, numbers = summary
        if count != len(numbers) or any(n not in numbers for n in missing):
            return None, "the summary %r does not name every message not sent %r" % (summary, missing)
        return "not sent listed", ""
    if status == 1:
        if not any(l.startswith(CAUSES) for l in stderr + events):
            return None, "status 1 without a line that names the cause"
        if (not send_hung and any(FORCED_BLAMED in l for l in stderr + events)
                and not any(STOPPED in l for l in stderr + events)):
            return None, "the end blames a send stopped by force, but none was"
        if summary is not None and any(n not in summary[1] for n in missing if n <= max(summary[1] + [0])):
            return None, "the summary %r does not name every message not sent %r" % (summary, missing)
        return "failed, cause named", ""
    return None, "status %d" % status


def cases(runner, reduced):
    faults = REDUCED if reduced else FAULTS
    for scenario, base in SCENARIOS:
        if reduced and base:
            # The reduced set's one restart case: a hung send whose
            # replacement cannot start.
            yield scenario, base + ";start_thread error %d" % (FIRST_STARTS + 1)
            continue
        status, stderr, events, sent, _, folder = runner.run("baseline", base, count=True)
        uses = read_uses(folder)
        if not uses:
            raise SystemExit("the baseline of %s gave no counts of uses (status %d): %s" %
                             (scenario, status, "\n".join(stderr)))
        calls = AFTER_HUNG_SEND if base else list(faults)
        for call in calls:
            for kind in faults.get(call, []):
                step = 8 if reduced and call == "memory" else 1
                for point in range(1, uses.get(call, 0) + 1, step):
                    if call == "start_thread" and kind == "hang" and point <= FIRST_STARTS:
                        continue
                    fault = "%s %s %d" % (call, kind, point)
                    yield scenario, (base + ";" + fault) if base else fault


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--reduced", action="store_true")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    runner = Runner(args.program, args.wine)
    outcomes = {}
    failures = []
    longest = (0.0, "")
    try:
        todo = list(cases(runner, args.reduced))
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = pool.map(lambda case: (case, runner.run(case[0], case[1])), todo)
            for (scenario, fault), (status, stderr, events, sent, seconds, _) in results:
                outcome, wrong = judge(status, stderr, events, sent, "send hang" in fault)
                if outcome is None:
                    print("WRONG: %s / %s: %s" % (scenario, fault, wrong), flush=True)
                    failures.append("%s / %s: %s\n  standard error: %s\n  event log: %s\n  sent: %s" % (
                        scenario, fault, wrong, " | ".join(stderr[-6:]), " | ".join(events[-6:]), sent))
                    continue
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                if seconds > longest[0]:
                    longest = (seconds, fault)
    finally:
        runner.close()
    total = sum(outcomes.values()) + len(failures)
    print("fault matrix: %d runs; %s; %d wrong" % (
        total, ", ".join("%s %d" % kv for kv in sorted(outcomes.items())), len(failures)))
    print("longest run: %.1f s (%s)" % longest)
    for failure in failures:
        print("WRONG: " + failure)
    return 1 if failures or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
