#!/bin/bash
# The rows of three nodes through the rsyslog pipeline of packaging/rsyslog
# into one PostgreSQL table and one JSON file per node, with every daemon
# real and this script's own, on 127.0.0.1:
#
# - node1 and node2: the event manager stand-in with kestrow.so, each with
#   its LogDir and its agent (rsyslog, kestrow-agent.conf, RELP); node1
#   rotates at a small MaxSize;
# - node3: the x86_64 evtmgr.exe with kestrow.dll under wine64, so its rows
#   end in CR LF, its texts in windows-1252, and an agent that sends them
#   over plain TCP syslog (octet-counted), as an agent of a Windows node
#   would;
# - big-relp, big-octet and big-lf: a file of rows of the largest size each
#   (and one whose column 48 is rsyslog's not-found marker), sent over RELP,
#   octet-counted TCP and TCP with a line feed after each row;
# - forger, stranger and anonymous: agents that send as node1 with node2's
#   certificate on node2's input, with node2's on node1's, and with none;
# - the collector (kestrow-collector.conf, kestrow-to-utf8) with one TLS
#   input per node, certificates of an authority made here, and PostgreSQL
#   (a UTF-8 cluster made here by initdb, run by the user postgres).
#
# While the rows flow, node2's agent and the collector are killed with
# SIGKILL and restarted and PostgreSQL is stopped and started; node2 gets
# the purge once the collector has its earlier rows, then more rows. At the
# end every row of every file (node2's copy from before the purge and
# node1's rotated files included) must be in the table exactly once and
# give back its bytes column for column, no row of the three that send as
# node1, no password on the collector's side, and every JSON line strict
# UTF-8 JSON with its objects named right.
# At the end, the silent-node check (kestrow-silent-nodes) sees the nodes
# that stopped.
#
#   tests/pipeline/run.sh LINUX_BUILD WIN64_BUILD [MESSAGES_PER_NODE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
linux_build=$(cd "$1" && pwd)
win64_build=$(cd "$2" && pwd)
per_node=${3:-20000}
conf_dir=$src/packaging/rsyslog
helper=$here/pipeline.py
. "$here/../support/waits.sh"

for tool in rsyslogd psql runuser; do
  command -v "$tool" > /dev/null || { echo "pipeline: $tool is missing"; exit 1; }
done
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$pg_bin/pg_ctl" ] || { echo "pipeline: no pg_ctl under /usr/lib/postgresql"; exit 1; }
id postgres > /dev/null 2>&1 || { echo "pipeline: no user postgres"; exit 1; }

# Outside the checkout, which may lie in a folder only root may enter: the
# cluster belongs to postgres.
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-pipeline-XXXXXX")
chmod 755 "$work"
declare -A pids=()
wine_prefix=$work/wine/prefix

stop_all() {
  local name
  for name in "${!pids[@]}"; do
    kill "${pids[$name]}" 2>/dev/null || true
  done
  if [ -d "$work/pg/data" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$work/pg/data" -m immediate -t 60 stop > /dev/null 2>&1 || true
  fi
  [ -d "$wine_prefix" ] && WINEPREFIX=$wine_prefix timeout 30 wineserver -k > /dev/null 2>&1 || true
  for name in "${!pids[@]}"; do
    timeout 30 tail --pid="${pids[$name]}" -f /dev/null 2>/dev/null || kill -9 "${pids[$name]}" 2>/dev/null || true
  done
}
finish() {
  local status=$?
  stop_all
  if [ "$status" -ne 0 ] || [ -n "${KEEP_PIPELINE_WORK:-}" ]; then
    echo "pipeline: work folder kept: $work"
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

# What every process and store stood at, when a wait ran out.
diagnose() {
  local name pid running=()
  echo "---- diagnostics"
  for name in "${!pids[@]}"; do
    pid=${pids[$name]}
    if [ -d "/proc/$pid" ]; then
      echo "$name: pid $pid"
      running+=("$pid")
    else
      echo "$name (pid $pid): not running"
    fi
  done
  # PostgreSQL's processes are the postmaster's.
  pid=$(head -1 "$work/pg/data/postmaster.pid" 2>/dev/null)
  [ -n "$pid" ] && [ -d "/proc/$pid" ] && echo "PostgreSQL: pid $pid" && running+=("$pid")
  [ ${#running[@]} -gt 0 ] && show_waits "${running[@]}"
  for node in node1 node2 node3; do
    echo "$node: rows in its files: $(python3 "$helper" rows "$work/$node/log/kestrow*.txt" 2>/dev/null)," \
      "in the table: $(stored "$node" 2>/dev/null), JSON lines: $(json_lines "$node")"
  done
  for log in "$work"/*.log "$work/pg/log"; do
    [ -f "$log" ] && { echo "-- $log (end)"; tail -15 "$log"; }
  done
  ls -la "$work/collector" "$work"/agent*/ 2>/dev/null | head -60
}

# wait_until SECONDS WHAT COMMAND...: polls the command until it succeeds.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "pipeline: no $what within $limit s"
      diagnose
      return 1
    fi
    sleep 0.2
  done
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Polled often: coreutils' timeout, and the report only when it ran out.
sql() {
  local status=0
  timeout -k 10 120 psql -X -q -At -h 127.0.0.1 -p "$pg_port" -U kestrow -d kestrow -c "$1" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "pipeline: psql gave no answer within 120 s" >&2
    diagnose >&2
  fi
  return "$status"
}
stored() {
  sql "SELECT count(*) FROM kestrow_rows WHERE node = '$1'"
}
json_lines() {
  cat "$work/central/$1.json" 2>/dev/null | wc -l
}
rows_in() {
  python3 "$helper" rows "$@"
}
# all_stored NODE PATTERN...: the table holds as many rows of the node as
# its files do.
all_stored() {
  local node=$1
  shift
  [ "$(stored "$node")" -eq "$(rows_in "$@")" ]
}

# ---- PostgreSQL
pg_port=$(free_port)
echo "$pg_port" > "$work/pg.port"
mkdir -p "$work/pg/socket"
chown -R postgres "$work/pg"
run_limited 300 runuser -u postgres -- "$pg_bin/initdb" -D "$work/pg/data" -A trust -E UTF8 --no-locale -U postgres \
  > "$work/pg/initdb.out" 2>&1 || { cat "$work/pg/initdb.out"; exit 1; }
start_pg() {
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w -t 120 \
    -o "-p $pg_port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$work/pg/socket" start > /dev/null
}
start_pg
run_limited 120 psql -X -q -h 127.0.0.1 -p "$pg_port" -U postgres -d postgres \
  -c "CREATE ROLE kestrow LOGIN" -c "CREATE DATABASE kestrow OWNER kestrow ENCODING 'UTF8' TEMPLATE template0"
run_limited 120 psql -X -q -h 127.0.0.1 -p "$pg_port" -U kestrow -d kestrow -f "$conf_dir/kestrow-table.sql"
echo "== PostgreSQL on 127.0.0.1:$pg_port"

# ---- certificates: an authority of the test's own, the collector's, and
# one for each node; node2's is also what the senders that pretend to be
# node1 show.
tls=$work/tls
mkdir -p "$tls"
certificate() {  # certificate NAME: NAME.key and NAME.crt, signed by the authority
  run_limited 120 openssl req -newkey rsa:2048 -nodes -keyout "$tls/$1.key" -out "$tls/$1.csr" -subj "/CN=$1" 2>/dev/null &&
    printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth,clientAuth\n' "$1" > "$tls/$1.ext" &&
    run_limited 120 openssl x509 -req -in "$tls/$1.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
      -days 2 -extfile "$tls/$1.ext" -out "$tls/$1.crt" 2>/dev/null || { echo "pipeline: no certificate for $1"; exit 1; }
}
run_limited 120 openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/ca.key" -out "$tls/ca.crt" -days 2 \
  -subj "/CN=Kestrow test authority" 2>/dev/null || { echo "pipeline: no certificate authority"; exit 1; }
big_nodes="big-relp big-octet big-lf"
for name in collector node1 node2 node3 $big_nodes; do certificate "$name"; done

# ---- the collector: one input per node, RELP or TCP, each on its port.
declare -A input=([node1]=relp [node2]=relp [node3]=tcp [big-relp]=relp [big-octet]=tcp [big-lf]=tcp)
declare -A port=()
wanted=()
for node in "${!input[@]}"; do
  port[$node]=$(free_port)
  wanted+=("${input[$node]}:$node:${port[$node]}")
done
mkdir -p "$work/collector" "$work/central" "$work/bin"
# A copy: the checkout's path may hold a space, which mmexternal's binary
# setting cannot.
cp "$conf_dir/kestrow-to-utf8" "$conf_dir/kestrow-silent-nodes" "$work/bin/"
python3 "$helper" inputs "$conf_dir/kestrow-collector.conf" "$tls" "${wanted[@]}" |
  sed -e "s|/var/spool/kestrow-collector|$work/collector|" \
      -e "s|/usr/local/lib/kestrow/kestrow-to-utf8|$work/bin/kestrow-to-utf8|" \
      -e "s|/var/log/kestrow-central|$work/central|" \
      -e "s|port=\"5432\"|port=\"$pg_port\"|" > "$work/collector.conf"
for node in "${!input[@]}"; do
  grep -q "port=\"${port[$node]}\" address=\"127.0.0.1\"" "$work/collector.conf" ||
    { echo "pipeline: the collector's input for $node was not made"; exit 1; }
done
grep -q "$pg_port" "$work/collector.conf" && grep -q "$work/bin/kestrow-to-utf8" "$work/collector.conf" &&
  ! grep -q /etc/kestrow/tls "$work/collector.conf" || { echo "pipeline: the collector's settings were not found"; exit 1; }

start_rsyslog() {  # start_rsyslog NAME
  rsyslogd -n -f "$work/$1.conf" -i "$work/$1.pid" >> "$work/$1.log" 2>&1 &
  pids[$1]=$!
}
kill_hard() {  # kill_hard NAME
  kill -9 "${pids[$1]}"
  wait "${pids[$1]}" 2>/dev/null || true
  rm -f "$work/$1.pid"
}
listening() {  # listening PORT
  python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5).close()' \
    "$1" 2>/dev/null
}
collector_listening() { listening "${port[node1]}" && listening "${port[node3]}"; }
start_rsyslog collector
wait_until 60 "collector listening" collector_listening

# ---- the nodes: LogDir, the event manager, the agent
bin=$linux_build/bin
for node in node1 node2 node3; do
  mkdir -p "$work/$node/log" "$work/agent-$node"
  echo "pw-$node-$RANDOM$RANDOM" > "$work/$node/password"
done
declare -A charset=([node1]=utf-8 [node2]=utf-8 [node3]=windows-1252
                    [big-relp]=utf-8 [big-octet]=windows-1252 [big-lf]=windows-1252)
for node in $big_nodes; do
  mkdir -p "$work/$node/log" "$work/agent-$node"
  python3 "$helper" largest "${charset[$node]}" "$work/$node/log/kestrow.txt"
done
start_linux_node() {  # start_linux_node NODE [MAXSIZE]
  local node=$1 key=$work/$1/registry/HKEY_LOCAL_MACHINE/SOFTWARE/Brannick/Kestrow.DLL
  mkdir -p "$key"
  echo "$work/$node/log" > "$key/LogDir"
  if [ -n "${2:-}" ]; then echo "$2" > "$key/MaxSize"; echo 999 > "$key/MaxFiles"; fi
  KESTROW_REGISTRY_ROOT=$work/$node/registry "$bin/evtmgr" --port 0 --run-as "svc-$node:$(cat "$work/$node/password")" \
    --exit "$bin/kestrow.so" > "$work/evtmgr-$node.out" 2> "$work/evtmgr-$node.log" &
  pids[evtmgr-$node]=$!
}
start_linux_node node1 300000
start_linux_node node2

# node3: the Windows build under wine64, in a prefix of its own.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/wine"
in_prefix() { WINEPREFIX=$wine_prefix "$@"; }
in_prefix run_limited 300 wineboot --init > "$work/wineboot.log" 2>&1 &&
  in_prefix run_limited 300 wineserver -w || { echo "pipeline: the Wine prefix could not be made"; tail -80 "$work/wineboot.log"; exit 1; }
in_prefix run_limited 120 wine reg add 'HKLM\SOFTWARE\Brannick\Kestrow.DLL' /v LogDir /t REG_SZ \
  /d "Z:${work//\//\\}\\node3\\log" /f > /dev/null
mkdir -p "$work/node3/bin"
cp "$win64_build/bin/evtmgr.exe" "$win64_build/bin/kestrow.dll" "$work/node3/bin/"
for dll in "$win64_build"/bin/*.dll; do cp -n "$dll" "$work/node3/bin/"; done
(cd "$work/node3/bin" && exec env WINEPREFIX="$wine_prefix" wine evtmgr.exe --port 0 \
  --run-as "svc-node3:$(cat "$work/node3/password")" --exit kestrow.dll) \
  > "$work/evtmgr-node3.out" 2> "$work/evtmgr-node3.log" &
pids[evtmgr-node3]=$!

port_of() {  # port_of NODE: the port its event manager listens on
  tr -d '\r' < "$work/evtmgr-$1.out" | sed -n 's/^listening on port \([0-9]*\)$/\1/p' | head -1
}
has_port() { [ -n "$(port_of "$1")" ]; }
for node in node1 node2 node3; do
  wait_until 120 "event manager of $node listening" has_port "$node"
done

# The agents: node1, node2 and big-relp as shipped (RELP); node3's and
# big-octet's send over TCP syslog, octet-counted, as the guide's contract
# for other agents says, big-lf's over TCP syslog with a line feed after
# each row.
agent_conf() {  # agent_conf NAME NODE CERTIFICATE PORT: NAME's agent, as NODE
  sed -e "s|/var/spool/kestrow-agent|$work/agent-$1|" \
      -e "s|^#global(localHostname=\"node1.example.com\")|global(localHostname=\"$2\")|" \
      -e "s|/var/log/kestrow/|$work/$1/log/|" \
      -e "s|target=\"collector.example.com\" port=\"2601\"|target=\"127.0.0.1\" port=\"$4\"|" \
      -e "s|tls.permittedPeer=\"collector.example.com\"|tls.permittedPeer=\"collector\"|" \
      -e "s|/etc/kestrow/tls/ca.crt|$tls/ca.crt|" \
      -e "s|/etc/kestrow/tls/node\.|$tls/$3.|g" \
      "$conf_dir/kestrow-agent.conf"
}
# tcp_agent_conf NAME NODE CERTIFICATE PORT FRAMING: the same with TCP
# syslog over TLS in place of RELP; CERTIFICATE "none" shows none.
tcp_agent_conf() {
  agent_conf "$1" "$2" "$3" "$4" | python3 -c '
import re, sys
conf = sys.stdin.read()
port, framing, tls, certificate = sys.argv[1:]
tcp = ("action(type=\"omfwd\" name=\"kestrow_tcp\" target=\"127.0.0.1\" port=\"%s\" protocol=\"tcp\"\n"
       "           TCP_Framing=\"%s\" template=\"kestrow_row\"\n"
       "           StreamDriver=\"gtls\" StreamDriverMode=\"1\" StreamDriverAuthMode=\"x509/name\"\n"
       "           StreamDriverPermittedPeers=\"collector\" streamDriver.CAFile=\"%s/ca.crt\"\n           "
       % (port, framing, tls))
if certificate != "none":
    tcp += "streamDriver.CertFile=\"%s/%s.crt\" streamDriver.KeyFile=\"%s/%s.key\"\n           " % (
        tls, certificate, tls, certificate)
conf, n = re.subn(r"action\(type=\"omrelp\".*?tls.myPrivKey=\"[^\"]*\"\n\s*", tcp, conf, flags=re.S)
assert n == 1
print(conf.replace("module(load=\"omrelp\")", ""))' "$4" "$5" "$tls" "$3"
}
for node in node1 node2 big-relp; do
  agent_conf "$node" "$node" "$node" "${port[$node]}" > "$work/agent-$node.conf"
done
tcp_agent_conf node3 node3 node3 "${port[node3]}" octet-counted > "$work/agent-node3.conf"
tcp_agent_conf big-octet big-octet big-octet "${port[big-octet]}" octet-counted > "$work/agent-big-octet.conf"
tcp_agent_conf big-lf big-lf big-lf "${port[big-lf]}" traditional > "$work/agent-big-lf.conf"
# The big nodes' agents send column 48 (the marker text in one row): the
# collector, which keeps no password, must take the row all the same.
for node in $big_nodes; do
  sed -i 's|set $.keep_runpw = "off";|set $.keep_runpw = "on";|' "$work/agent-$node.conf"
  grep -q 'keep_runpw = "on"' "$work/agent-$node.conf" || { echo "pipeline: the agent's switch was not found"; exit 1; }
done

# Senders that pretend to be node1, with a file of rows each: "forger"
# shows node2's certificate on node2's input, "stranger" node2's on
# node1's, "anonymous" none on node3's. None of their rows may be stored.
fakes="forger stranger anonymous"
for fake in $fakes; do
  mkdir -p "$work/$fake/log" "$work/agent-$fake"
  python3 "$helper" largest utf-8 "$work/$fake/log/kestrow.txt"
done
agent_conf forger node1 node2 "${port[node2]}" > "$work/agent-forger.conf"
agent_conf stranger node1 node2 "${port[node1]}" > "$work/agent-stranger.conf"
tcp_agent_conf anonymous node1 none "${port[node3]}" octet-counted > "$work/agent-anonymous.conf"
for name in node1 node2 node3 $big_nodes $fakes; do
  grep -q "localHostname=\"node1\"\|localHostname=\"$name\"" "$work/agent-$name.conf" &&
    grep -q "$work/$name/log/" "$work/agent-$name.conf" && grep -q "$tls/ca.crt" "$work/agent-$name.conf" &&
    ! grep -q /etc/kestrow/tls "$work/agent-$name.conf" || { echo "pipeline: the agent's settings were not found"; exit 1; }
done
for name in node1 node2 node3 $big_nodes $fakes; do start_rsyslog "agent-$name"; done

# ---- the run
# A run of brisko to one node: generous, the rows of every node are
# awaited for 900 s at most.
brisko_limit=1200
send() {  # send NODE COUNT SEED: Brisko's messages to the node's event manager
  python3 "$helper" messages "$1" "$2" "$3" "${charset[$1]}" > "$work/$1-$3.in"
  run_limited "$brisko_limit" env MORWICK_PORT="$(port_of "$1")" LD_LIBRARY_PATH="$bin" "$bin/brisko" \
    < "$work/$1-$3.in" 2>> "$work/brisko-$1.log"
}
total_stored() { sql "SELECT count(*) FROM kestrow_rows"; }
at_least() {  # at_least N COMMAND...: the command prints at least N
  local n=$1
  shift
  [ "$("$@")" -ge "$n" ]
}

started=$SECONDS
echo "== $per_node messages to node1 and to node2"
send node1 "$per_node" 1 & brisko1=$!
send node2 "$per_node" 2 & brisko2=$!
third=$((per_node / 3))

wait_until 600 "$third rows of node2 stored" at_least "$third" stored node2
echo "== node2's agent killed with SIGKILL and restarted (node2: $(stored node2) rows stored)"
kill_hard agent-node2
start_rsyslog agent-node2

wait_until 600 "$((2 * third)) rows stored" at_least "$((2 * third))" total_stored
echo "== the collector killed with SIGKILL and restarted ($(total_stored) rows stored)"
kill_hard collector
start_rsyslog collector
wait_until 60 "collector listening again" collector_listening

wait_until 600 "$((3 * third)) rows stored" at_least "$((3 * third))" total_stored
at_stop=$(total_stored)
echo "== PostgreSQL stopped ($at_stop rows stored)"
runuser -u postgres -- "$pg_bin/pg_ctl" -D "$work/pg/data" -m fast -w -t 120 stop > /dev/null
# Until the collector has found the database away, or every row is
# written: then all that is not stored yet waits in its queue.
db_errors() { grep -c "db error" "$work/collector.log" || true; }
errors_before=$(db_errors)
away_or_written() {
  [ "$(db_errors)" -gt "$errors_before" ] || ! { kill -0 "$brisko1" || kill -0 "$brisko2"; } 2>/dev/null
}
wait_until 600 "insert refused while PostgreSQL was stopped" away_or_written
start_pg
echo "== PostgreSQL started"

wait_limited "$brisko_limit" "$brisko1" || { echo "pipeline: brisko to node1 failed"; diagnose; exit 1; }
wait_limited "$brisko_limit" "$brisko2" || { echo "pipeline: brisko to node2 failed"; diagnose; exit 1; }
echo "== $per_node messages to node3 (wine64), CR LF rows in windows-1252 over TCP syslog"
send node3 "$per_node" 3 & brisko3=$!

wait_until 900 "every row of node2 stored" all_stored node2 "$work/node2/log/kestrow*.txt"
cp "$work/node2/log/kestrow.txt" "$work/node2/before-purge.txt"
echo "== the purge to node2 ($(stored node2) rows stored)"
printf 'computer\t127.0.0.1\nevtm_text\tKestrow start purging file\n\n' |
  run_limited 120 env MORWICK_PORT="$(port_of node2)" LD_LIBRARY_PATH="$bin" "$bin/brisko" 2>> "$work/brisko-node2.log"
[ "$(rows_in "$work/node2/log/kestrow.txt")" -eq 1 ] || { echo "pipeline: the purge did not empty node2's file"; exit 1; }
wait_until 300 "the purge's row stored" all_stored node2 "$work/node2/before-purge.txt" "$work/node2/log/kestrow.txt"
send node2 1000 4 || { echo "pipeline: brisko to node2 failed"; diagnose; exit 1; }

wait_limited "$brisko_limit" "$brisko3" || { echo "pipeline: brisko to node3 failed"; diagnose; exit 1; }
for node in node1 node2 node3 $big_nodes; do
  wait_until 900 "every row of $node stored" all_stored "$node" "$work/$node/log/kestrow*.txt" \
    $([ "$node" = node2 ] && echo "$work/node2/before-purge.txt")
done
echo "== every row stored after $((SECONDS - started)) s"
grep -c $'\r$' "$work/node3/log/kestrow.txt" > /dev/null || { echo "pipeline: node3's rows do not end in CR LF"; exit 1; }
echo "node1's files: $(ls "$work/node1/log" | wc -l) (rotated at MaxSize 300000)"

# The collector's queues drain and are removed on a clean stop.
# What the collector made of the senders that pretend to be node1: the
# forger's rows refused, the others' connections.
refused() {
  grep -q "node1 rejected a line of .* (claims to be node1, its certificate names node2)" "$work/central/rejected.log" &&
    grep -q "peer is 'DNSname: node2;" "$work/collector.log" &&
    grep -qi "did not provide a certificate\|no certificate" "$work/collector.log"
}
wait_until 120 "refusal of the senders that pretend to be node1" refused
echo "== forger, stranger and anonymous, each sending as node1: refused (verify shows none of their rows stored)"
for name in agent-node1 agent-node2 agent-node3 agent-big-relp agent-big-octet agent-big-lf \
            agent-forger agent-stranger agent-anonymous collector; do
  kill "${pids[$name]}"
  timeout 120 tail --pid="${pids[$name]}" -f /dev/null || { echo "pipeline: $name did not stop"; diagnose; exit 1; }
  unset "pids[$name]"
done
{
  echo "node1 utf-8 $work/node1/log/kestrow*.txt"
  echo "node2 utf-8 $work/node2/before-purge.txt $work/node2/log/kestrow.txt"
  echo "node3 windows-1252 $work/node3/log/kestrow*.txt"
  for node in $big_nodes; do echo "$node ${charset[$node]} $work/$node/log/kestrow.txt"; done
} > "$work/nodes"
# The line too long to be taken, once in each big node's file.
for node in $big_nodes; do
  grep -q " $node rejected a line of .* beginning 42949672$" "$work/central/rejected.log" ||
    { echo "pipeline: $node's line that is too long is not in rejected.log"; cat "$work/central/rejected.log"; exit 1; }
done
run_limited 600 python3 "$helper" verify "$work"

# The silent-node check: the nodes above stopped a while ago; the row sent
# next is fresh.
silent_for_a_minute() {
  [ "$(sql "SELECT min(silent_for) > interval '60 seconds' FROM kestrow_nodes")" = t ]
}
wait_until 300 "every node silent for 60 s" silent_for_a_minute

# The switch that keeps the password field, and lines that are not rows,
# on the input without TLS (switched on, on 127.0.0.1).
tcp_port=$(free_port)
sed -e 's|set $.keep_runpw = "off";|set $.keep_runpw = "on";|' \
    -e "s|^#input(type=\"imtcp\" name=\"plain-tcp\" port=\"2515\"|input(type=\"imtcp\" name=\"plain-tcp\" port=\"$tcp_port\"|" \
    -e "s|$work/central|$work/central-kept|" -e "s|$work/collector|$work/collector-kept|" \
    "$work/collector.conf" > "$work/collector-kept.conf"
grep -q 'keep_runpw = "on"' "$work/collector-kept.conf" && grep -q "port=\"$tcp_port\"" "$work/collector-kept.conf" ||
  { echo "pipeline: the switch or the input without TLS was not found"; exit 1; }
mkdir -p "$work/collector-kept" "$work/central-kept"
start_rsyslog collector-kept
wait_until 60 "collector listening" listening "$tcp_port"
python3 "$helper" send "$tcp_port" switch-on "$work/node3/log/kestrow.txt"
kept_arrived() { [ "$(stored switch-on)" -eq 1 ] && [ "$(cat "$work/central-kept/rejected.log" 2>/dev/null | wc -l)" -ge 2 ]; }
wait_until 120 "the row stored by the collector that keeps the password" kept_arrived
run_limited 600 python3 "$helper" kept "$work" switch-on "$work/node3/log/kestrow.txt"

# check_silent WARNING CRITICAL STATUS: the check ends with STATUS, lists
# every stopped node, and not switch-on, whose row is fresh.
check_silent() {
  local status=0 out
  out=$(run_limited 120 "$work/bin/kestrow-silent-nodes" "$1" "$2" -h 127.0.0.1 -p "$pg_port") || status=$?
  echo "$out" | sed 's/^/  /'
  [ "$status" -eq "$3" ] || { echo "pipeline: the silent-node check ended with $status, not $3"; exit 1; }
  [ "$3" -eq 0 ] && return
  for node in node1 node2 node3 $big_nodes; do
    echo "$out" | grep -q " $node silent for " || { echo "pipeline: the check does not list $node"; exit 1; }
  done
  ! echo "$out" | grep -q "switch-on" || { echo "pipeline: the check lists switch-on"; exit 1; }
}
echo "== the silent-node check"
check_silent "1 day" "2 days" 0
check_silent "30 seconds" "1 day" 1
check_silent "30 seconds" "50 seconds" 2
