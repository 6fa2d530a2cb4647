#!/usr/bin/env python3
"""Helpers of the pipeline test (run.sh): the messages for Brisko, the rows
of a node's files, and the comparison of the files with what the collector
stored in PostgreSQL and in its JSON files.

  pipeline.py messages NODE COUNT SEED     Brisko's input on standard output
  pipeline.py rows FILE...                 how many rows the files hold
  pipeline.py verify WORK                  compares; prints the figures
  pipeline.py send PORT NODE FILE          sends the file's first row, a line
                                           of 47 columns and a header line
                                           over TCP syslog (octet counting)
  pipeline.py kept WORK NODE FILE          checks what a collector that keeps
                                           the password made of them
"""
import csv
import glob
import io
import json
import os
import random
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
# Texts that a parser or an SQL statement may trip over.
AWKWARD = ["it's", "back\\slash", "tab\tinside", "# not a header", "00000007 not an id", "100% \"quoted\"",
           "Sauvegarde termin\u00e9e", "\u65e5\u672c", "semi;colon", "$dollar ${x}", "'; DROP TABLE kestrow_rows; --",
           "***FIELD NOT FOUND***", "", " leading space", "trailing space "]


def messages(node, count, seed):
    rng = random.Random(seed)
    out = io.StringIO()
    for i in range(count):
        out.write("computer\t127.0.0.1\n")
        out.write(f"evtm_text\t{node} message {i} {rng.choice(AWKWARD)}\n")
        for name in TEXT_FIELDS[1:]:
            if rng.random() < 0.7:
                out.write(f"{name}\t{name[5:]} {rng.choice(AWKWARD)}\n")
        if i % 997 == 0:
            out.write("evtm_udata\t" + "long " * 1000 + "\n")
        out.write(f"evtm_severity\t{rng.choice(['INF', 'WAR', 'ERR', 'C', 'FATAL'])}\n")
        if rng.random() < 0.5:
            out.write(f"evtm_time\t{rng.randint(-2**31, 2**31 - 1)}\n")
        for name in INT_FIELDS:
            out.write(f"{name}\t{rng.randint(-2**31, 2**31 - 1)}\n")
        out.write("\n")
    sys.stdout.buffer.write(out.getvalue().encode("utf-8"))


def file_rows(paths):
    """The rows of the files: lines beginning with a digit, CR LF or LF cut."""
    rows = []
    for path in paths:
        with open(path, "rb") as f:
            for line in f.read().split(b"\n"):
                if line[:1].isdigit():
                    rows.append(line[:-1] if line.endswith(b"\r") else line)
    return rows


def expected(node, row):
    columns = row.decode("utf-8", "surrogateescape").split("\t")
    assert len(columns) == 48, (node, row)
    values = {n: (int(c) if i in NUMBERS else c) for i, (n, c) in enumerate(zip(NAMES, columns))}
    return values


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
    want = {}
    for node, patterns in nodes.items():
        paths = sorted(p for pattern in patterns for p in glob.glob(pattern))
        for row in file_rows(paths):
            v = expected(node, row)
            if key(node, v) in want:
                failures.append(f"{node}: two rows in the files with the key {key(node, v)}")
            want[key(node, v)] = v
        print(f"{node}: {sum(1 for k in want if k[0] == node)} rows in {len(paths)} files")

    cols = ", ".join(["node"] + [n.lower() for n in NAMES] +
                     ["deliveries", "extract(epoch from stored_at)"])
    dump = psql(work, f"COPY (SELECT {cols} FROM kestrow_rows) TO STDOUT WITH (FORMAT csv)")
    stored = {}
    deliveries = 0
    lags = []
    stored_times = []
    for record in csv.reader(io.StringIO(dump.decode("utf-8", "surrogateescape"))):
        node, values, count, stored_at = record[0], record[1:49], int(record[49]), float(record[50])
        got = {n: (int(c) if i in NUMBERS else c) for i, (n, c) in enumerate(zip(NAMES, values))}
        if got["evtact_runpw"] != "":
            failures.append(f"{node} {got['UniqueInternalID']}: the password column is not empty")
        stored[key(node, got)] = got
        deliveries += count - 1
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
        failures.append("  file:  " + repr([want[k][n] for n in STORED]))
        failures.append("  table: " + repr([stored[k][n] for n in STORED]))

    # The JSON files: every object names the columns right and is a row of
    # the files; every row of the files is there (once or more).
    seen = set()
    for node in nodes:
        path = os.path.join(work, "central", node + ".json")
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            for number, line in enumerate(f, 1):
                obj = json.loads(line)
                if list(obj) != STORED:
                    failures.append(f"{path}:{number}: names {list(obj)}")
                    break
                k = key(node, obj)
                if want.get(k) is None or any(want[k][n] != obj[n] for n in STORED):
                    failures.append(f"{path}:{number}: not a row of the files: {line[:200]}")
                    break
                seen.add(k)
    if len(seen) != len(want):
        failures.append(f"{len(want) - len(seen)} rows of the files are in no JSON file")

    # No password anywhere on the collector's side.
    passwords = [p.encode() for node in nodes for p in open(os.path.join(work, node, "password")).read().split()]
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
    first_write = min(v["evtact_cr_ti"] for v in want.values())
    span = max(stored_times) - first_write
    print(f"every row of the files is in the table once and equal; JSON names right; no password centrally")
    print(f"figures: {len(want)} rows, {len(want) / span:.0f} rows/s from the first write to the last row "
          f"stored ({span:.1f} s, the waits of the run included)")
    print(f"figures: lag from the write's second to the row stored: median {statistics.median(lags):.2f} s, "
          f"max {max(lags):.2f} s")
    print(f"figures: deliveries absorbed by the key (rows received more than once): {deliveries}")
    return 0


def first_row(path):
    with open(path, "rb") as f:
        return next(line for line in f.read().split(b"\n") if line[:1].isdigit())


def send(port, node, path):
    row = first_row(path)  # with its CR when written on Windows
    short = b"\t".join(row.split(b"\t")[:47])
    with socket.create_connection(("127.0.0.1", int(port)), timeout=30) as s:
        for line in (b"# kestrow.dll generated file", short, row):
            msg = b"<13>1 2026-12-15T00:00:00Z " + node.encode() + b" kestrow - - - " + line
            s.sendall(str(len(msg)).encode() + b" " + msg)


def kept(work, node, path):
    failures = []
    row = first_row(path)
    want = expected(node, row[:-1] if row.endswith(b"\r") else row)
    got = psql(work, f"COPY (SELECT evtact_runid, evtact_runpw FROM kestrow_rows WHERE node = '{node}') TO STDOUT")
    if got.decode() != f"{want['evtact_runid']}\t{want['evtact_runpw']}\n":
        failures.append(f"the table holds {got!r}, not the account and password of the row")
    with open(os.path.join(work, "central-kept", node + ".json")) as f:
        objects = [json.loads(line) for line in f]
    if len(objects) != 1 or list(objects[0]) != NAMES or objects[0] != want:
        failures.append(f"the JSON file holds {objects}, not the row with its 48 names")
    with open(os.path.join(work, "central-kept", "rejected.log"), "rb") as f:
        rejected = f.read()
    if rejected.count(b"\n") != 1 or node.encode() not in rejected:
        failures.append(f"rejected.log holds {rejected!r}")
    if want["evtact_runpw"].encode() in rejected or want["evtact_runid"].encode() in rejected:
        failures.append("rejected.log shows the rejected line's content")
    print("\n".join(failures) or "the switch keeps the password; a line of 47 columns is rejected without its content")
    return 1 if failures else 0


def main():
    if sys.argv[1] == "messages":
        messages(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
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
