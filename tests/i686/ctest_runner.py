#!/usr/bin/env python3
"""Runs, inside the 32-bit machine, the tests that ctest listed on the host
(`ctest --show-only=json-v1`): each command as ctest would run it (its
working folder, environment and time limit), in the listed order, RUNNERS
at a time (default 1), as `ctest -j` would: tests that share a
RESOURCE_LOCK never run at the same time. The checkout is shared at the
same path, so the listed paths hold. A program of the host that the machine
has under another path (the host's python3) is taken from the machine's
PATH.

Usage: ctest_runner.py TESTS.json OUTDIR [TIME_FACTOR [RUNNERS]]
A test's limit is its TIMEOUT times TIME_FACTOR, at most
BRISKO_TEST_LIMIT_CAP seconds where that is set; one that runs out has
where its processes wait written to its log (tests/support/waits.py)
before they are killed. Each test's output goes to OUTDIR/<name>.log. Ends with the line
'N passed, N failed' and status 1 if any failed.
"""
import json
import os
import shutil
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the checkout
sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)),
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")]
import waits  # noqa: E402  where a test that does not end waits


LIMIT_LINE = "LIMIT: the test did not end within %.0f s"


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def machine_command(command):
    program = command[0]
    if not os.path.exists(program):
        program = shutil.which(os.path.basename(program)) or program
    return [program] + command[1:]


class Queue:
    """The tests not yet taken, in the listed order; a runner takes the
    first whose resource locks no running test holds."""

    def __init__(self, tests):
        self.pending = list(tests)
        self.held = set()
        self.changed = threading.Condition()

    def take(self):
        with self.changed:
            while self.pending:
                for test in self.pending:
                    locks = set(properties(test).get("RESOURCE_LOCK", []))
                    if not locks & self.held:
                        self.pending.remove(test)
                        self.held |= locks
                        return test
                self.changed.wait()
            return None

    def done(self, test):
        with self.changed:
            self.held -= set(properties(test).get("RESOURCE_LOCK", []))
            self.changed.notify_all()


def run_test(test, outdir, factor):
    """The test's status: 0, or what went wrong."""
    props = properties(test)
    env = dict(os.environ)
    for item in props.get("ENVIRONMENT", []):
        name, _, value = item.partition("=")
        env[name] = value
    limit = float(props.get("TIMEOUT", 1500)) * factor
    # Within the machine's own limit, so that the test's report is made.
    limit = min(limit, float(os.environ.get("BRISKO_TEST_LIMIT_CAP", limit)))
    path = os.path.join(outdir, test["name"] + ".log")
    with open(path, "wb") as log:
        child = subprocess.Popen(machine_command(test["command"]), cwd=props.get("WORKING_DIRECTORY"),
                                 env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                 start_new_session=True)
        try:
            status = child.wait(limit)
        except subprocess.TimeoutExpired:
            # Where the test's processes wait, at the end of its log, before they are killed.
            with open(path, "a") as report:
                report.write("\n%s\n" % LIMIT_LINE % limit)
                waits.show(session=child.pid, out=report, title="where %s waits" % test["name"])
            waits.kill_all(child.pid, child)
            status = "timeout after %.0f s" % limit
    if props.get("WILL_FAIL"):
        status = 0 if status != 0 else "passed but should fail"
    return status


def main():
    listing, outdir = sys.argv[1], sys.argv[2]
    factor = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    with open(listing) as f:
        queue = Queue(json.load(f)["tests"])
    os.makedirs(outdir, exist_ok=True)
    passed, failed = [], []
    report = threading.Lock()

    def runner():
        while True:
            test = queue.take()
            if test is None:
                return
            started = time.monotonic()
            status = run_test(test, outdir, factor)
            took = time.monotonic() - started
            queue.done(test)
            with report:
                (passed if status == 0 else failed).append(test["name"])
                print("%-7s %6.1f s  %s%s" % ("passed" if status == 0 else "FAILED", took, test["name"],
                                              "" if status == 0 else " (%s)" % status), flush=True)

    runners = [threading.Thread(target=runner) for _ in range(count)]
    for thread in runners:
        thread.start()
    for thread in runners:
        thread.join()
    for name in failed:
        print("---- %s (last lines)" % name)
        with open(os.path.join(outdir, name + ".log"), "rb") as log:
            lines = log.read().splitlines()
        # A test that ran out of time: its last lines before the limit and
        # the whole report of where it waited.
        limit = [n for n, line in enumerate(lines) if line.startswith(LIMIT_LINE.split("%")[0].encode())]
        shown = lines[max(0, limit[-1] - 20):] if limit else lines[-40:]
        sys.stdout.write(b"\n".join(shown).decode("utf-8", "replace") + "\n")
    print("%d passed, %d failed" % (len(passed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
