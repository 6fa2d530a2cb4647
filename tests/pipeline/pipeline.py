#!/usr/bin/env python3
"""Helpers of the pipeline test (run.sh): the messages for Brisko, the rows
of a node's files, and the comparison of the files with what the collector
stored in PostgreSQL and in its JSON files.

  pipeline.py messages NODE COUNT SEED CHARSET
                                           Brisko's input on standard output,
                                           its texts in the node's charset
  pipeline.py largest CHARSET FILE         writes a file of rows of the
                                           largest size, one whose column 48
                                           is rsyslog's not-found marker, and
                                           a line too long to be taken
  pipeline.py inputs CONF TLS KIND:NODE:PORT...
                                           the collector's configuration with
                                           one input per node in place of the
                                           examples, on 127.0.0.1
  pipeline.py rows FILE...                 how many rows the files hold
  pipeline.py verify WORK                  compares; prints the figures
  pipeline.py send PORT NODE FILE          sends the file's first row, a line
                                           of 47 columns, a line longer than
                                           a message and a header line over
                                           TCP syslog (octet counting)
  pipeline.py kept WORK NODE FILE          checks what a collector that keeps
                                           the password made of them
"""
import csv
import glob
import io
import json
import os
import random
import re
import socket
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import waits  # noqa: E402  where a program that does not end waits

PSQL_LIMIT = 300  # seconds; the dump of 60,000 rows takes a few

NAMES = """UniqueInternalID evtm_time evtm_msgnum evtm_color evtm_attrib evtm_token evtm_flags evtm_type
evtm_severity evtm_text evtm_node evtm_user evtm_category evtm_source evtm_station evtm_workload
evtm_pinfo evtm_bindata evtm_device evtm_udata evtm_tag
evtact_token evtact_seqno evtact_cr_ti evtact_up_ti evtact_node evtact_user evtact_cr_id
evtact_up_id evtact_cond_rc evtact_color evtact_attrib evtact_flags evtact_keyword evtact_severity
evtact_quiet evtact_audit evtact_simul evtact_status evtact_cond_op evtact_short_text evtact_dest_node
evtact_station evtact_text evtact_category evtact_source evtact_runid evtact_runpw""".split()
NUMBERS = set(range(0, 8)) | set(range(21, 25)) | set(range(29, 33))
STORED = [n for n in NAMES if n != "evtact_runpw"]

TEXT_FIELDS = ["evtm_text", "evtm_node", "evtm_user", "evtm_category", "evtm_source", "evtm_station",
               "evtm_workload", "evtm_evtm_pinfo", "evtm_bindata", "evtm_device", "evtm_udata", "evtm_tag"]
INT_FIELDS = ["evtm_msgnum", "evtm_color", "evtm_attrib", "evtm_token", "evtm_flags", "evtm_type"]
# Texts that a parser, a character set conversion, JSON or an SQL statement
# may trip over; "\udc81" and "\udcff" stand for the bytes 0x81 and 0xFF,
# which are no character of windows-1252 and of UTF-8.
AWKWARD = ["it's", "back\\slash", "tab\tinside", "# not a header", "00000007 not an id", "100% \"quoted\"",
           "Sauvegarde termin\u00e9e", "semi;colon", "$dollar ${x}", "'; DROP TABLE kestrow_rows; --",
           "***FIELD NOT FOUND***", "", " leading space", "trailing space ", "\\x41 is not an escape",
           "control \x01\x1b\x7f bytes", "byte \udc81 \udcff here"]
# Letters that only some character sets have.
LETTERS = {"utf-8": ["\u65e5\u672c", "\u00c5ngstr\u00f6m \u20ac"],
           "windows-1252": ["\u0152uvre \u20ac5 na\u00efve", "\u00c5ngstr\u00f6m"]}
MARKER = "***FIELD NOT FOUND***"  # what rsyslog's field() gives for a missing field
LARGEST = 471246  # bytes of the largest row with CR LF, as kestrow-collector.conf sums it
TEXT_MAX = 20478


def encoded(text, charset):
    return text.encode(charset, "surrogateescape")


def messages(node, count, seed, charset):
    rng = random.Random(seed)
    awkward = AWKWARD + LETTERS[charset]
    out = io.StringIO()
    for i in range(count):
        out.write("computer\t127.0.0.1\n")
        out.write(f"evtm_text\t{node} message {i} {rng.choice(awkward)}\n")
        for name in TEXT_FIELDS[1:]:
            if rng.random() < 0.7:
                out.write(f"{name}\t{name[5:]} {rng.choice(awkward)}\n")
        if i % 997 == 0:
            out.write("evtm_udata\t" + "long " * 1000 + "\n")
        out.write(f"evtm_severity\t{rng.choice(['INF', 'WAR', 'ERR', 'C', 'FATAL'])}\n")
        if rng.random() < 0.5:
            out.write(f"evtm_time\t{rng.randint(-2**31, 2**31 - 1)}\n")
        for name in INT_FIELDS:
            out.write(f"{name}\t{rng.randint(-2**31, 2**31 - 1)}\n")
        out.write("\n")
    sys.stdout.buffer.write(encoded(out.getvalue(), charset))


def largest_row(identifier, charset, runpw=None, text_size=TEXT_MAX):
    """A row with every text at its longest and every number at its widest."""
    letters = encoded("".join(AWKWARD[1:3] + AWKWARD[-3:] + LETTERS[charset]).replace("\t", " "), charset)
    columns = []
    for i in range(48):
        if i == 0:
            columns.append(b"%010d" % identifier)
        elif i in NUMBERS:
            columns.append(b"-2147483648")
        elif i in (8, 34):  # evtm_severity, evtact_severity
            columns.append(b"FAT")
        elif i == 33:
            columns.append(b"K" * 15)
        elif 35 <= i <= 39:
            columns.append(b"Y")
        elif i == 40:
            columns.append(b"ST")
        else:
            text = (b"%d:" % i + letters * (text_size // len(letters) + 1))
            text = text[:text_size]
            columns.append(text.decode(charset, "surrogateescape")[:-1].encode(charset, "surrogateescape")
                           .ljust(text_size, b"."))
    if runpw is not None:
        columns[47] = runpw
    return b"\t".join(columns) + b"\r\n"


def largest(charset, path):
    rows = [largest_row(4294967294, charset), largest_row(4294967295, charset, MARKER.encode()),
            largest_row(4294967293, charset, text_size=TEXT_MAX * 2)]
    assert len(rows[0]) == LARGEST, len(rows[0])
    with open(path, "wb") as f:
        f.write(b"# kestrow.dll generated file\r\n" + b"".join(rows))


def file_rows(paths):
    """The rows of the files: lines beginning with a digit, of 48 columns
    and not longer than the largest row, CR LF or LF cut."""
    rows = []
    for path in paths:
        with open(path, "rb") as f:
            for line in f.read().split(b"\n"):
                if line[:1].isdigit() and line.count(b"\t") == 47 and len(line) < LARGEST:
                    rows.append(line[:-1] if line.endswith(b"\r") else line)
    return rows


def expected(node, row):
    """The row's columns: numbers as numbers, texts as their bytes."""
    columns = row.split(b"\t")
    assert len(columns) == 48, (node, row)
    values = {n: (int(c) if i in NUMBERS else c) for i, (n, c) in enumerate(zip(NAMES, columns))}
    return values


ESCAPE = re.compile(r"\\x([0-9A-F]{2})")


def text_bytes(text, charset):
    """The bytes of a text of the collector: \\xHH the byte HH, the rest in the charset."""
    parts = ESCAPE.split(text)
    return b"".join(bytes([int(p, 16)]) if i % 2 else p.encode(charset) for i, p in enumerate(parts))


def json_bytes(obj, charset):
    return {n: (v if i in NUMBERS else text_bytes(v, charset)) for i, (n, v) in enumerate(obj.items())}


def key(node, v):
    return (node, v["UniqueInternalID"], v["evtact_cr_ti"], v["evtact_seqno"])


def psql(work, sql):
    with open(os.path.join(work, "pg.port")) as f:
        port = f.read().strip()
    done = waits.run_limited(["psql", "-X", "-q", "-h", "127.0.0.1", "-p", port, "-U", "kestrow", "-d", "kestrow",
                              "-c", sql], PSQL_LIMIT, "psql", stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        raise SystemExit("psql failed (status %d): %s" % (done.returncode, (done.stderr or b"").decode()[-500:]))
    return done.stdout


def verify(work):
    failures = []
    with open(os.path.join(work, "nodes")) as f:
        nodes = {line.split()[0]: line.split()[1:] for line in f if line.strip()}
    charsets = {node: patterns.pop(0) for node, patterns in nodes.items()}
    want = {}
    for node, patterns in nodes.items():
        paths = sorted(p for pattern in patterns for p in glob.glob(pattern))
        for row in file_rows(paths):
            v = expected(node, row)
            if key(node, v) in want:
                failures.append(f"{node}: two rows in the files with the key {key(node, v)}")
            want[key(node, v)] = v
        print(f"{node} ({charsets[node]}): {sum(1 for k in want if k[0] == node)} rows in {len(paths)} files")

    # The table gives every text back as the bytes of the node's file.
    cols = ", ".join(["node"] + [n.lower() if i in NUMBERS else f"encode(kestrow_bytes({n.lower()}, charset), 'hex')"
                                 for i, n in enumerate(NAMES)] +
                     ["deliveries", "extract(epoch from stored_at)", "charset"])
    dump = psql(work, f"COPY (SELECT {cols} FROM kestrow_rows) TO STDOUT WITH (FORMAT csv)")
    stored = {}
    deliveries = 0
    lags = []
    stored_times = []
    for record in csv.reader(io.StringIO(dump.decode("utf-8"))):
        node, values, count, stored_at = record[0], record[1:49], int(record[49]), float(record[50])
        got = {n: (int(c) if i in NUMBERS else bytes.fromhex(c)) for i, (n, c) in enumerate(zip(NAMES, values))}
        if got["evtact_runpw"] != b"":
            failures.append(f"{node} {got['UniqueInternalID']}: the password column is not empty")
        if node in charsets and record[51] != charsets[node]:
            failures.append(f"{node}: stored as {record[51]}, not {charsets[node]}")
        stored[key(node, got)] = got
        deliveries += count - 1
        if not node.startswith("big-"):  # their times are the smallest numbers, not times
            lags.append(stored_at - got["evtact_cr_ti"])
            stored_times.append(stored_at)
    missing = [k for k in want if k not in stored]
    extra = [k for k in stored if k not in want]
    unequal = [k for k in want if k in stored and
               any(stored[k][n] != want[k][n] for n in STORED)]
    for what, keys in (("missing in the table", missing), ("in the table but in no file", extra),
                       ("different in the table", unequal)):
        if keys:
            failures.append(f"{len(keys)} rows {what}, e.g. {keys[:3]}")
    for k in unequal[:3]:
        failures.append("  file:  " + repr([want[k][n] for n in STORED])[:2000])
        failures.append("  table: " + repr([stored[k][n] for n in STORED])[:2000])

    # Text search finds the letters: é as the node's charset writes it.
    for node, charset in charsets.items():
        e_acute = "\u00e9".encode(charset)
        in_files = sum(1 for k, v in want.items() if k[0] == node and e_acute in v["evtm_text"])
        found = int(psql(work, f"COPY (SELECT count(*) FROM kestrow_rows WHERE node = '{node}' "
                               "AND evtm_text LIKE '%\u00e9%') TO STDOUT").decode())
        if found != in_files or (in_files == 0 and node.startswith("node")):
            failures.append(f"{node}: LIKE '%\u00e9%' finds {found} rows, the files have {in_files}")

    # The JSON files: every line is strict UTF-8 and strict JSON, every
    # object names the columns right and gives back a row of the files;
    # every row of the files is there (once or more).
    seen = set()
    json_count = 0
    for node in nodes:
        path = os.path.join(work, "central", node + ".json")
        with open(path, "rb") as f:
            for number, line in enumerate(f, 1):
                json_count += 1
                try:
                    obj = json.loads(line.decode("utf-8"))
                except ValueError as e:
                    failures.append(f"{path}:{number}: not strict UTF-8 JSON ({e}): {line[:200]!r}")
                    break
                if list(obj) != STORED:
                    failures.append(f"{path}:{number}: names {list(obj)}")
                    break
                values = json_bytes(obj, charsets[node])
                k = key(node, values)
                if want.get(k) is None or any(want[k][n] != values[n] for n in STORED):
                    failures.append(f"{path}:{number}: not a row of the files: {line[:200]!r}")
                    break
                seen.add(k)
    if len(seen) != len(want):
        failures.append(f"{len(want) - len(seen)} rows of the files are in no JSON file")

    # No password anywhere on the collector's side.
    passwords = [p.encode() for node in nodes if os.path.exists(os.path.join(work, node, "password"))
                 for p in open(os.path.join(work, node, "password")).read().split()]
    for folder in ("central", "collector"):
        for root, _, files in os.walk(os.path.join(work, folder)):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    content = f.read()
                for p in passwords:
                    if p in content:
                        failures.append(f"password {p!r} found in {os.path.join(root, name)}")
    if any(p in dump for p in passwords):
        failures.append("a password is in the table")

    if failures:
        print("\n".join(failures))
        return 1
    first_write = min(v["evtact_cr_ti"] for k, v in want.items() if not k[0].startswith("big-"))
    span = max(stored_times) - first_write
    rows = len(lags)
    print(f"every row of the files is in the table once and gives back its bytes; {json_count} JSON lines, "
          f"all strict UTF-8 JSON, names right; LIKE finds the letters; no password centrally")
    print(f"figures: {rows} rows of node1 to node3, {rows / span:.0f} rows/s from the first write to the last row "
          f"stored ({span:.1f} s, the waits of the run included)")
    print(f"figures: lag from the write's second to the row stored: median {statistics.median(lags):.2f} s, "
          f"max {max(lags):.2f} s")
    print(f"figures: deliveries absorbed by the key (rows received more than once): {deliveries}")
    return 0


def first_row(path):
    with open(path, "rb") as f:
        return next(line for line in f.read().split(b"\n") if line[:1].isdigit())


def too_long(row):
    """The row with its evtm_text longer than a message may be."""
    columns = row.split(b"\t")
    columns[9] = b"x" * 600000
    return b"\t".join(columns)


def send(port, node, path):
    row = first_row(path)  # with its CR when written on Windows
    short = b"\t".join(row.split(b"\t")[:47])
    with socket.create_connection(("127.0.0.1", int(port)), timeout=30) as s:
        for line in (b"# kestrow.dll generated file", short, too_long(row), row):
            msg = b"<13>1 2026-12-15T00:00:00Z " + node.encode() + b" kestrow - - - " + line
            s.sendall(str(len(msg)).encode() + b" " + msg)


def kept(work, node, path):
    """What the collector that keeps the password made of the lines of send,
    which came in over its TCP input (windows-1252)."""
    failures = []
    row = first_row(path)
    want = expected(node, row[:-1] if row.endswith(b"\r") else row)
    got = psql(work, f"COPY (SELECT encode(kestrow_bytes(evtact_runid, charset), 'hex'), "
                     f"encode(kestrow_bytes(evtact_runpw, charset), 'hex') FROM kestrow_rows WHERE node = '{node}') "
                     "TO STDOUT").decode().split()
    if [bytes.fromhex(c) for c in got] != [want["evtact_runid"], want["evtact_runpw"]]:
        failures.append(f"the table holds {got!r}, not the account and password of the row")
    with open(os.path.join(work, "central-kept", node + ".json"), "rb") as f:
        objects = [json.loads(line.decode("utf-8")) for line in f]
    if len(objects) != 1 or list(objects[0]) != NAMES or json_bytes(objects[0], "windows-1252") != want:
        failures.append(f"the JSON file holds {objects}, not the row with its 48 names")
    with open(os.path.join(work, "central-kept", "rejected.log"), "rb") as f:
        rejected = f.read().splitlines()
    # The line of 47 columns, and the one cut at the message size.
    reasons = [b"46 tabs", b"9 tabs"]
    if len(rejected) != 2 or not all(node.encode() in line and reason in line and line.endswith(row[:8])
                                     for line, reason in zip(rejected, reasons)):
        failures.append(f"rejected.log holds {rejected!r}, not the two lines with node, reason and identifier")
    if any(want["evtact_runpw"] in line or want["evtact_runid"] in line for line in rejected):
        failures.append("rejected.log shows the rejected line's content")
    print("\n".join(failures) or "the switch keeps the password; a line of 47 columns and one longer than a "
          "message are rejected with their node and identifier, without their content")
    return 1 if failures else 0


def inputs(conf_path, tls, wanted):
    """The collector's configuration with its example inputs (one of RELP,
    one of TCP) copied once per node: its name and port, on 127.0.0.1."""
    with open(conf_path) as f:
        conf = f.read()
    examples = {}
    for kind, example_node in (("relp", "node1.example.com"), ("tcp", "node3.example.com")):
        m = re.search(r'^input\(type="im%s" name="%s:%s".*?\)\n' % (kind, kind, re.escape(example_node)),
                      conf, flags=re.S | re.M)
        assert m, kind
        examples[kind] = (m.group(), example_node)
    made = {"relp": "", "tcp": ""}
    for entry in wanted:
        kind, node, port = entry.split(":")
        block, example_node = examples[kind]
        block = block.replace(example_node, node)
        block = re.sub(r' port="\d+"', f' port="{port}" address="127.0.0.1"', block, count=1)
        made[kind] += block
    for kind, (block, _) in examples.items():
        conf = conf.replace(block, made[kind])
    sys.stdout.write(conf.replace("/etc/kestrow/tls/", tls + "/"))


def main():
    if sys.argv[1] == "messages":
        messages(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif sys.argv[1] == "largest":
        largest(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "inputs":
        inputs(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif sys.argv[1] == "rows":
        print(len(file_rows(p for pattern in sys.argv[2:] for p in glob.glob(pattern))))
    elif sys.argv[1] == "send":
        send(*sys.argv[2:5])
    elif sys.argv[1] == "kept":
        sys.exit(kept(*sys.argv[2:5]))
    elif sys.argv[1] == "verify":
        sys.exit(verify(sys.argv[2]))


if __name__ == "__main__":
    main()
