#!/usr/bin/env python3
"""The report of where a program waits, and the limits that print it: a
reader of a pipe that never gets data is shown waiting in the pipe's read,
and a command over its limit is reported, killed with all it started, and
ends with status 124, from Python and from the shell's run_limited and
wait_limited."""
import io
import os
import shlex
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
os.environ["BRISKO_WAITS_GDB"] = "no"  # the kernel's view is what is checked
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import waits  # noqa: E402

failures = []


def check(condition, what, report=""):
    if not condition:
        failures.append(what)
        print("FAIL: %s\n%s" % (what, report[-3000:]))


def wait_for(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


def blocked_in_read(pid):
    """cat, sleeping: with nothing on its standard input it sleeps in the read."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            name = f.read().strip()
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rpartition(")")[2].split()[0]
    except OSError:
        return False
    return name == "cat" and state == "S"


def report_of_a_reader():
    reader, writer = os.pipe()
    child = subprocess.Popen(["cat"], stdin=reader, stdout=subprocess.DEVNULL, start_new_session=True)
    os.close(reader)
    try:
        check(wait_for(lambda: blocked_in_read(child.pid)), "cat did not come to wait for its input")
        out = io.StringIO()
        waits.show(session=child.pid, out=out)
        report = out.getvalue()
        check("== process %d (cat)" % child.pid in report, "the report names the process", report)
        check("thread %d (cat) state S waits in " % child.pid in report, "the report names the thread's state", report)
        check("pipe_read" in report, "the report names the wait in the pipe's read", report)
    finally:
        os.close(writer)
        child.wait(60)


def pids_of(report, name):
    return [int(line.split()[2]) for line in report.split("\n") if line.startswith("== process ") and "(%s)" % name in line]


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True


def over_the_limit():
    """A command over its limit, by each way of running one: its status,
    the report, and none of what it started left."""
    shell = ". %s; " % shlex.quote(os.path.join(HERE, "waits.sh"))
    ways = [
        ("waits.py limit", [sys.executable, os.path.join(HERE, "waits.py"), "limit", "1", "--what", "a stuck reader",
                            "--", "sh", "-c", "sleep 600 | cat"], "LIMIT: a stuck reader did not end within 1 s"),
        ("run_limited", ["bash", "-c", shell + "run_limited 1 sh -c 'sleep 600 | cat'"], "did not end within 1 s"),
        ("wait_limited", ["bash", "-c", shell + "sh -c 'sleep 600 | cat' & wait_limited 1 $!"],
         "did not end within 1 s"),
    ]
    for way, command, line in ways:
        with tempfile.TemporaryFile() as err:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                  timeout=300)
            err.seek(0)
            report = err.read().decode("utf-8", "replace")
        check(done.returncode == waits.TIMED_OUT, "%s: status %d, not 124" % (way, done.returncode), report)
        check(line in report, "%s: the limit's line" % way, report)
        check("==== end of where the processes wait" in report, "%s: the whole report" % way, report)
        sleepers = pids_of(report, "sleep")
        check(sleepers, "%s: the report shows the command's processes" % way, report)
        check(wait_for(lambda: all(gone(p) for p in sleepers)), "%s: what the command started was killed" % way)
    # A command that ends within its limit: its own status, no report.
    done = subprocess.run(["bash", "-c", shell + "run_limited 60 sh -c 'exit 3'"], capture_output=True, timeout=300)
    check(done.returncode == 3 and b"LIMIT" not in done.stderr, "run_limited: a command's own status, no report",
          done.stderr.decode())
    done = waits.run_limited(["sh", "-c", "read x; echo got $x"], 60, input=b"it\n", capture_output=True)
    check(done.returncode == 0 and done.stdout == b"got it\n", "run_limited from Python: its input and output")


report_of_a_reader()
over_the_limit()
print("%d failures" % len(failures) if failures else "waits: ok")
sys.exit(1 if failures else 0)
