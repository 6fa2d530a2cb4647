#!/usr/bin/env python3
"""The whole road of the Windows programs under Wine: Brisko.exe ->
MORWICK.dll -> evtmgr.exe -> kestrow.dll -> kestrow.txt, with LogDir in
the registry view of the modules' own width, and Brisko's diagnostics and
exit statuses. Made for the i686 build in the 32-bit machine; it runs the
same on the x86_64 build under wine64 (--registry-view 64).

Every message has a text of its own and draws its other fields from a
seeded table of every kind of value (integers in and out of range, times,
severities, texts with tabs, control characters, non-ASCII bytes, long
ones, keywords in any case, CR LF line ends); each must arrive once, as the
row whose columns this script works out from the field's rules, numbered
on across a reload of the module and from 1 again after a purge.

Usage: road.py BINDIR [--messages N] [--registry-view 32|64] [--seed N]
               [--only road|first-load|diagnostics] [--installed DIR --log-dir DIR]
BINDIR holds Brisko.exe, MORWICK.dll, evtmgr.exe and kestrow.dll. With
--installed, Brisko.exe and kestrow.dll are those of an installed package
in DIR (MORWICK.dll is found in BINDIR) and LogDir is left as the package
set it, naming the folder given by --log-dir (a path of this system).
--only first-load: the road's first load alone, without the reload and the
purge (which the road from the build's files has shown already).
Exit status 0 when everything held; each fault is one FAIL line.
"""
import argparse
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the checkout
sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)),
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")]
import waits  # noqa: E402  where a program that does not end waits

KEY = r"HKLM\SOFTWARE\Brannick\Kestrow.DLL"
PURGE = b"Kestrow START purging FILE"
INTEGER_FIELDS = [b"evtm_msgnum", b"evtm_color", b"evtm_attrib", b"evtm_token", b"evtm_flags", b"evtm_type"]
TEXT_FIELDS = [b"evtm_text", b"evtm_node", b"evtm_user", b"evtm_category", b"evtm_source", b"evtm_station",
               b"evtm_workload", b"evtm_evtm_pinfo", b"evtm_bindata", b"evtm_device", b"evtm_udata", b"evtm_tag"]
INTEGER_VALUES = [b"0", b"1", b"-1", b"42", b"  +17", b"\t-8", b"2147483647", b"-2147483648", b"4294967295",
                  b"4294967296", b"99999999999", b"12abc", b"", b"007", b"x9"]
TIME_VALUES = [b"1", b"-1", b"1700000000", b"2147483647", b"-2147483648", b"99999999999", b"-99999999999",
               b" +5x", b"0"]
SEVERITIES = [b"INF", b"WRN", b"ERR", b"W", b"WARNING", b"", b"a\tb", b"\xc3\xa9t\xc3\xa9"]
TEXT_PIECES = [b"plain words", b"tab\there", b"back\x08space", b"form\x0cfeed",
               b"Gr\xc3\xbc\xc3\x9fe \xe2\x82\xac", b"", b"  spaces around  ", b"%s %d %n", b"\\\\server\\share"]
# The event manager stand-in's action for message `seqno` of its run, its
# two times masked as T.
ACTION = "1\t{seqno}\tT\tT\tlocalhost\tevtmgr\tevtmgr\t\t0\t2\t4\t16\tDISPLAY\tINF\tN\tY\tN\tA\t=\tOK\t" \
         "localhost\t\tshow on console\t\tevtmgr\t\t"
HEADER = [b"# kestrow.dll generated file", None,
          b"# fields are delimited with TABS, all tabs are removed within messages.",
          b"# UniqueInternalID\tevtm_time\tevtm_msgnum\tevtm_color\tevtm_attrib\tevtm_token\tevtm_flags\tevtm_type\t"
          b"evtm_severity\tevtm_text\tevtm_node\tevtm_user\tevtm_category\tevtm_source\tevtm_station\tevtm_workload\t"
          b"evtm_pinfo\tevtm_bindata\tevtm_device\tevtm_udata\tevtm_tag\tevtact_token\tevtact_seqno\tevtact_cr_ti\t"
          b"evtact_up_ti\tevtact_node\tevtact_user\tevtact_cr_id\tevtact_up_id\tevtact_cond_rc\tevtact_color\t"
          b"evtact_attrib\tevtact_flags\tevtact_keyword\tevtact_severity\tevtact_quiet\tevtact_audit\tevtact_simul\t"
          b"evtact_status\tevtact_cond_op\tevtact_dest_node\tevtact_station\tevtact_text\tevtact_category\t"
          b"evtact_source\tevtact_runid\tevtact_runpw"]
BANNER = (b"Welcome to Brisko.exe (Threading version).\n"
          b"Brisko.exe is intended to be a powerful Orvane Velmora console logging tool.\n"
          b"Please supply the information to be transferred over STDIN.\n"
          b"Example:\n"
          b"computer\tlocalhost\n"
          b"evtm_text\tHello world from Brisko.exe!\n"
          b"evtm_node\tnode1.example.com\n"
          b"\n"
          b"Use tab to split field name from data.\n"
          b"Use newline to end line.\n"
          b"Use newline again to finally send this data to Velmora.\n"
          b"You may start now by entering the data of the above example.\n"
          b"\n"
          b"Supported field names (see Velmora SDK Reference Guide):\n"
          b"evtm_time evtm_msgnum evtm_color evtm_attrib evtm_token evtm_flags evtm_type\n"
          b"evtm_severity evtm_text evtm_node evtm_user evtm_category evtm_source\n"
          b"evtm_station evtm_workload evtm_pinfo evtm_bindata evtm_device evtm_udata\n"
          b"evtm_tag\n"
          b"Please note: Not all writeable fields are accepted by Velmora (i.e. evtm_time).\n"
          b"End interactive session with Ctrl-Z and newline.\n"
          b"Brisko.exe was written by the Brisko team.\n\n").replace(b"\n", b"\r\n")
# The last line of a run in which neither of its two messages was sent.
UNSENT_BOTH = b"Messages not sent: 2 of 2, numbers 1, 2.\r\n"
# Wine's own remarks on standard error are not the program's.
WINE_REMARK = re.compile(rb"^(wine: |0x[0-9a-f]+:[0-9a-z]+:|[0-9a-f]{4}:(err|fixme|warn):)")
WAIT = 120  # seconds; only a fault makes a wait this long
BRISKO_WAIT = 600  # a run of Brisko.exe: 300 messages took 40 s in the emulated machine

failures = []


class NotStarted(Exception):
    """The event manager stand-in did not start: what follows cannot run."""


def fail(what):
    print("FAIL: " + what, flush=True)
    failures.append(what)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


# The rules by which Brisko turns a value into a field, and Kestrow a field
# into a column.
def skip_sign(value):
    value = value.lstrip(b" \t\v\f")
    negative = value[:1] == b"-"
    if value[:1] in (b"-", b"+"):
        value = value[1:]
    digits = re.match(rb"[0-9]*", value).group(0)
    return negative, digits


def to_integer(value):
    negative, digits = skip_sign(value)
    accumulated = int(digits or b"0") % 2**32
    if negative:
        accumulated = (2**32 - accumulated) % 2**32
    return accumulated - 2**32 if accumulated >= 2**31 else accumulated


def to_signed_decimal(value):
    negative, digits = skip_sign(value)
    magnitude = min(int(digits or b"0"), 2**31 if negative else 2**31 - 1)
    return -magnitude if negative else magnitude


def column_text(value):
    return bytes(32 if b in b"\t\r\n\b\f" else b for b in value)


class Message:
    def __init__(self, rng, number, text=None):
        self.fields = {}
        self.text = text if text is not None else b"road %04d %s" % (number, rng.choice(TEXT_PIECES))
        self.fields[b"evtm_text"] = self.text
        for name in INTEGER_FIELDS + [b"evtm_time", b"evtm_severity"] + TEXT_FIELDS[1:]:
            if text is None and rng.random() < 0.6:
                self.fields[name] = self.draw(rng, name)
        self.target = text is None and rng.random() < 0.3
        self.line_end = b"\r\n" if text is None and rng.random() < 0.3 else b"\n"

    @staticmethod
    def draw(rng, name):
        if name in INTEGER_FIELDS:
            return rng.choice(INTEGER_VALUES)
        if name == b"evtm_time":
            return rng.choice(TIME_VALUES)
        if name == b"evtm_severity":
            return rng.choice(SEVERITIES)
        if rng.random() < 0.05:
            return (b"long %d " % rng.randrange(10**6)) * rng.randrange(100, 400)
        return rng.choice(TEXT_PIECES) + b" " + rng.choice(TEXT_PIECES)

    def input(self, rng):
        names = list(self.fields)
        rng.shuffle(names)
        lines = [bytes(c ^ 32 if rng.random() < 0.3 and chr(c).isalpha() else c for c in n) + b"\t" + self.fields[n]
                 for n in names]
        if self.target:
            lines.insert(rng.randrange(len(lines) + 1), b"computer\tlocalhost")
        return b"".join(line + self.line_end for line in lines) + self.line_end

    def columns(self):
        """The row's message columns 1..20; None for a time taken at the call."""
        f = self.fields
        time_value = to_signed_decimal(f.get(b"evtm_time", b"0"))
        out = [None if time_value == 0 else b"%d" % time_value]
        out += [b"%d" % to_integer(f.get(n, b"0")) for n in INTEGER_FIELDS]
        out.append(column_text(f.get(b"evtm_severity", b"")[:3]))
        out += [column_text(f.get(n, b"")) for n in TEXT_FIELDS]
        return out


class Road:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.abspath(args.bindir)
        self.work = tempfile.mkdtemp(prefix="road-")
        self.log_dir = args.log_dir or os.path.join(self.work, "log")
        os.makedirs(self.log_dir, exist_ok=True)
        self.evtmgr = None

    def exe(self, name):
        if self.args.installed and name in ("Brisko.exe", "kestrow.dll"):
            return os.path.join(self.args.installed, name)
        return os.path.join(self.bin, name)

    def set_log_dir(self):
        if self.args.installed:
            return
        done = waits.run_limited(["wine", "reg", "add", KEY, "/v", "LogDir", "/t", "REG_SZ", "/d",
                                  windows_path(self.log_dir), "/f", "/reg:%d" % self.args.registry_view],
                                 WAIT, "reg add LogDir", stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        if done.returncode != 0:
            fail("LogDir could not be set in the registry (status %d)" % done.returncode)
            raise NotStarted()

    def start_event_manager(self, *options):
        self.stop_event_manager()
        self.evtmgr_out = os.path.join(self.work, "evtmgr.out")
        with open(self.evtmgr_out, "wb") as out, open(os.path.join(self.work, "evtmgr.err"), "ab") as err:
            self.evtmgr = subprocess.Popen(["wine", self.exe("evtmgr.exe"), "--port", "0"] + list(options),
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                           start_new_session=True)
        seen = self.wait_for(lambda: re.search(rb"listening on port ([0-9]+)", self.read(self.evtmgr_out))
                             or self.evtmgr.poll() is not None)
        if seen is None or seen is True:
            status = self.evtmgr.poll()
            if status is None:
                waits.show(session=self.evtmgr.pid, title="where the event manager stand-in waits")
            how = "in %d s (where it waits is shown above)" % WAIT if status is None else \
                "(it ended with status %d)" % status
            err = self.read(os.path.join(self.work, "evtmgr.err"))
            fail("the event manager stand-in did not start %s; its output %r, its standard error %r"
                 % (how, self.read(self.evtmgr_out)[-300:], err[-600:]))
            self.stop_event_manager()
            raise NotStarted()
        return int(seen.group(1))

    def stop_event_manager(self):
        if self.evtmgr is not None:
            # The module is unloaded with the process, as a crash would.
            self.evtmgr.kill()
            try:
                self.evtmgr.wait(WAIT)
            except subprocess.TimeoutExpired:
                fail("the event manager stand-in did not end within %d s of its kill" % WAIT)
                waits.show(pids=[self.evtmgr.pid], title="where the killed event manager stand-in waits")
            self.evtmgr = None

    def received(self):
        return self.read(self.evtmgr_out).count(b"\nmessage\t") + self.read(self.evtmgr_out).startswith(b"message\t")

    @staticmethod
    def read(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    @staticmethod
    def wait_for(condition, seconds=WAIT):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        return None

    def brisko(self, data, port, what, expect_status=0):
        """Runs Brisko.exe on `data`; its standard output and error."""
        env = dict(os.environ, MORWICK_PORT=str(port), WINEPATH=windows_path(self.bin))
        started = time.time()
        child = waits.run_limited(["wine", self.exe("Brisko.exe")], BRISKO_WAIT, "Brisko.exe (%s)" % what,
                                  input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        if child.returncode == waits.TIMED_OUT:
            fail("%s: Brisko.exe did not end within %d s" % (what, BRISKO_WAIT))
        elif child.returncode != expect_status:
            fail("%s: exit status %d, not %d" % (what, child.returncode, expect_status))
        err = b"\n".join(l for l in (child.stderr or b"").split(b"\n") if not WINE_REMARK.match(l))
        return child.stdout or b"", err, started

    def log_lines(self):
        data = self.read(os.path.join(self.log_dir, "kestrow.txt"))
        if data.count(b"\n") != data.count(b"\r\n"):
            fail("a line of kestrow.txt does not end in CR LF")
        return data.replace(b"\r\n", b"\n").split(b"\n")[:-1]

    def check_header(self, lines):
        if len(lines) < 4 or any(want is not None and line != want for line, want in zip(lines, HEADER)):
            fail("the log's header: %r" % lines[:4])

    def check_rows(self, rows, messages, first_id, started):
        """Each message is the row numbered first_id on, seqno 1 on."""
        if len(rows) != len(messages):
            fail("%d rows for %d messages" % (len(rows), len(messages)))
        for n, (row, message) in enumerate(zip(rows, messages)):
            columns = row.split(b"\t")
            if len(columns) != 48:
                fail("row %d has %d columns: %r" % (n + 1, len(columns), row[:200]))
                continue
            want = [b"%08d" % (first_id + n)] + message.columns()
            if want[1] is None:  # the call's time
                want[1] = columns[1] if started - 5 <= int(columns[1]) <= time.time() + 5 else b"a recent time"
            action = columns[21:]
            for at in (2, 3):
                action[at] = b"T" if started - 5 <= int(action[at]) <= time.time() + 5 else action[at]
            want_row = want + ACTION.format(seqno=n + 1).encode().split(b"\t")
            got_row = columns[:21] + action
            if got_row != want_row:
                diff = [(i, g[:80], w[:80]) for i, (g, w) in enumerate(zip(got_row, want_row)) if g != w]
                fail("row %d (%r): column, found, expected: %r" % (first_id + n, message.text[:40], diff[:4]))

    def send(self, messages, rng, what):
        port = self.start_event_manager("--exit", windows_path(self.exe("kestrow.dll")))
        out, err, started = self.brisko(b"".join(m.input(rng) for m in messages), port, what)
        if err != BANNER:
            fail("%s: standard error is not the banner alone: %r" % (what, err[len(BANNER) - 40:][:300]))
        if self.wait_for(lambda: self.received() >= len(messages)) is None:
            fail("%s: %d of %d messages at the event manager" % (what, self.received(), len(messages)))
        self.stop_event_manager()
        return started

    def whole_road(self, first_load_only=False):
        rng = random.Random(self.args.seed)
        self.set_log_dir()
        first = [Message(rng, n) for n in range(1, self.args.messages + 1)]
        started = self.send(first, rng, "first load")
        lines = self.log_lines()
        self.check_header(lines)
        self.check_rows(lines[4:], first, 1, started)
        print("road: %d messages, %d rows" % (len(first), len(lines) - 4), flush=True)
        if first_load_only:
            return

        reload = [Message(rng, n) for n in range(self.args.messages + 1, self.args.messages + 21)]
        started = self.send(reload, rng, "after a reload")
        lines = self.log_lines()
        self.check_rows(lines[4 + len(first):], reload, len(first) + 1, started)
        print("road: after a reload of the module, rows %d on" % (len(first) + 1), flush=True)

        purged = [Message(rng, 0, PURGE)] + [Message(rng, n) for n in range(1, 11)]
        started = self.send(purged, rng, "purge")
        lines = self.log_lines()
        self.check_header(lines)
        self.check_rows(lines[4:], purged, 1, started)
        print("road: purged, then %d rows from 1" % (len(lines) - 4), flush=True)

    def diagnostics(self):
        messages = b"evtm_text\tone\n\nevtm_text\ttwo\n\n"
        # A node without a listener: the port of a socket just closed.
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        free_port = s.getsockname()[1]
        s.close()
        out, err, _ = self.brisko(messages, free_port, "no listener", expect_status=2)
        want = BANNER + b"Error writing to Velmora on host localhost, error -1004 .\r\n" * 2 + UNSENT_BOTH
        if err != want or out:
            fail("no listener: standard error %r, output %r" % (err[len(BANNER):], out))

        port = self.start_event_manager("--reply", "-7")
        out, err, _ = self.brisko(messages, port, "error answer", expect_status=2)
        want = BANNER + b"Error writing to Velmora on host localhost, error -7 .\r\n" * 2 + UNSENT_BOTH
        if err != want or out:
            fail("error answer: standard error %r, output %r" % (err[len(BANNER):], out))
        if self.received() != 2:
            fail("error answer: %d messages at the event manager" % self.received())

        port = self.start_event_manager()
        out, err, _ = self.brisko(b"bogus_field\tx\nevtm_text\tthree\n\n", port, "unknown field")
        if err != BANNER + b"Unknown field bogus_field .\r\n":
            fail("unknown field: standard error %r" % err[len(BANNER) - 20:])

        for what, data in (("empty input", b""), ("input ended by Ctrl-Z", b"\x1aevtm_text\tnever\n\n")):
            out, err, _ = self.brisko(data, port, what)
            if err != BANNER or out:
                fail("%s: standard error %r, output %r" % (what, err[:200], out))
        if self.received() != 1:
            fail("%d messages at the event manager, not 1" % self.received())
        self.stop_event_manager()
        print("diagnostics: no listener, error answer, unknown field, end of input, the banner's bytes", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bindir")
    parser.add_argument("--messages", type=int, default=300)
    parser.add_argument("--registry-view", type=int, choices=(32, 64), default=32)
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--only", choices=("road", "first-load", "diagnostics"))
    parser.add_argument("--installed")
    parser.add_argument("--log-dir")
    args = parser.parse_args()
    if bool(args.installed) != bool(args.log_dir):
        parser.error("--installed and --log-dir go together")
    os.environ.setdefault("WINEDEBUG", "-all")
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    # One Wine server for all the runs, so that each program starts at once.
    waits.run_limited(["wineserver", "-p"], WAIT, "wineserver -p", stdin=subprocess.DEVNULL,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # does nothing where one is running
    road = Road(args)
    try:
        if args.only in (None, "road", "first-load"):
            road.whole_road(first_load_only=args.only == "first-load")
        if args.only in (None, "diagnostics"):
            road.diagnostics()
    except NotStarted:
        pass  # already a failure
    finally:
        road.stop_event_manager()
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("road and diagnostics: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
