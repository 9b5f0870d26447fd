#!/usr/bin/env bash
# Installs what is missing, builds, and runs the panic alarm service with an
# embedded database and the stand-in core server on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
BIN="$BUILD_DIR/bin"
if [ ! -x "$BIN/ZelMonSvc" ] || [ ! -x "$BIN/ZelCoreStandIn" ]; then
  echo "run.sh: ZelMonSvc and ZelCoreStandIn are not built in this tree" >&2
  exit 1
fi

# Everything the run writes lives under var/ (VAR_DIR): the database with its
# private Firebird configuration and lock folder, the settings file and the
# stand-in core server's objects. A second run reuses the database.
VAR=$(mkdir -p "${VAR_DIR:-var}" && cd "${VAR_DIR:-var}" && pwd)
CORE_PORT=${CORE_PORT:-4701}
CLIENTS_PORT=${CLIENTS_PORT:-4704}
umask 077
mkdir -p "$VAR/firebird" "$VAR/lock" "$VAR/etc"
cp Database/firebird/firebird.conf Database/firebird/databases.conf "$VAR/firebird/"
export FIREBIRD="$VAR/firebird" FIREBIRD_LOCK="$VAR/lock" ZELKOR_CONFIG_DIR="$VAR/etc"

if [ ! -f "$VAR/firebird/zelkor_serv.fdb" ]; then
  # The schema, then one station (number 1) and one area (the plan monitors
  # without a department get) so that a monitor has something to see.
  cat >"$VAR/seed.sql" <<SQL
INPUT '$PWD/Database/zelkor.sql';
INSERT INTO SYS_AREAS (OBJECT_ID, DRAWING_DATA, DRAWING_VERSION) VALUES (1, NULL, 1);
INSERT INTO PA_LIGHT_CLIENTS (ID, NAME, ENABLED, STATION_IDX) VALUES (100, 'Station 1', 1, 1);
INSERT INTO SYS_PROPERTIES (COMPONENT, VAR, VAL_INT) VALUES (8, 'Clients drawing area id', 1);
INSERT INTO USERS (ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (1, 'Operator', 1, '1');
SET GENERATOR GEN_SYS_OBJECTS_ID TO 1000;
COMMIT;
SQL
  "$BIN/ZelDbCreate" --config "$VAR/firebird" --lock "$VAR/lock" "$VAR/seed.sql" "$VAR/firebird/zelkor_serv.fdb"
fi

# The core password: made once, kept only in files that only this user reads.
if [ ! -s "$VAR/core-password" ]; then
  head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$VAR/core-password"
fi
CORE_PASSWORD=$(cat "$VAR/core-password")

# The objects the stand-in core server hands out: the installation's services,
# the area, and station 1 (number 1, default options, no department).
{
  cat CoreServer/fixtures/installation.txt
  echo 'object id=100 owner=8 type=LightClient name="Station 1" custom=010000000101010101000100'
} >"$VAR/installation.txt"
# ---- ContactID objects: receiver channels, accounts, groups and zones ----
if [ -f "$VAR/cid-objects.txt" ]; then cat "$VAR/cid-objects.txt" >>"$VAR/installation.txt"; fi

# A service's settings file: the same core server and embedded database for
# all; extra sections (from standard input) follow.
write_settings() {
  { cat <<CONF
[General]
Core service address=127.0.0.1
Core service port=$CORE_PORT
Core service password=$CORE_PASSWORD

[Database]
Server address=
Port number=3050
Database name=zelkor_serv
Username=SYSDBA
Password=
CONF
    cat
  } >"$VAR/etc/$1.conf"
}

write_settings PanicAlarm <<CONF

[Other]
Debug mode=0
Clients port=$CLIENTS_PORT
Clients mode=0
CONF

# ---- 1-Wire service: same core and database; with no controllers in
# OW_CONTROLLERS it idles online. ----
write_settings 1-Wire </dev/null
OW_PID=""

# ---- synchronization service: its settings (same core and database) ----
write_settings Synchronizer </dev/null
# Sync systems the stand-in core server hands out (see the README).
if [ -f "$VAR/sync-systems.txt" ]; then cat "$VAR/sync-systems.txt" >>"$VAR/installation.txt"; fi
SYNC_PID=""
# ---- end of the synchronization service's settings ----

CORE_PID=""
SVC_PID=""
stop() {
  trap - INT TERM
  echo
  echo "run.sh: stopping"
  if [ -n "$OW_PID" ]; then kill -TERM "$OW_PID" 2>/dev/null || true; wait "$OW_PID" 2>/dev/null || true; fi
  if [ -n "$SVC_PID" ]; then kill -TERM "$SVC_PID" 2>/dev/null || true; wait "$SVC_PID" 2>/dev/null || true; fi
  if [ -n "${CID_PID:-}" ]; then kill -TERM "$CID_PID" 2>/dev/null || true; wait "$CID_PID" 2>/dev/null || true; fi
  if [ -n "$SYNC_PID" ]; then kill -TERM "$SYNC_PID" 2>/dev/null || true; wait "$SYNC_PID" 2>/dev/null || true; fi
  if [ -n "$CORE_PID" ]; then kill -TERM "$CORE_PID" 2>/dev/null || true; wait "$CORE_PID" 2>/dev/null || true; fi
  exit 0
}
trap stop INT TERM

# The objects the service adds, changes and deletes (stations made for "-1"
# logins, their last addresses) are kept in var/core-objects across runs.
"$BIN/ZelCoreStandIn" --host 127.0.0.1 --port "$CORE_PORT" --objects "$VAR/installation.txt" \
  --state "$VAR/core-objects" --password-file "$VAR/core-password" >"$VAR/core.out" 2>"$VAR/core.err" &
CORE_PID=$!
for _ in $(seq 50); do
  grep -q '^core=' "$VAR/core.out" 2>/dev/null && break
  kill -0 "$CORE_PID" 2>/dev/null || { cat "$VAR/core.err" >&2; echo "run.sh: ZelCoreStandIn did not start" >&2; exit 1; }
  sleep 0.1
done
echo "run.sh: stand-in core server on 127.0.0.1:$CORE_PORT ($(cat "$VAR/core.out"))"

# ---- ContactID service (ZelCIDSvc) ----
# On the same database and core server, in the background; its console log
# goes to var/cid.log. Without receiver channels it reports "trouble" with
# "No enabled channels defined" (README: adding a channel and an account).
CID_PID=""
if [ -x "$BIN/ZelCIDSvc" ]; then
  write_settings ContactID </dev/null
  "$BIN/ZelCIDSvc" /SVC /DEBUG >"$VAR/cid.log" 2>&1 &
  CID_PID=$!
  echo "run.sh: ZelCIDSvc started (log in $VAR/cid.log)"
fi
# ---- end of ContactID service ----

# ---- 1-Wire service ----
if [ -x "$BIN/ZelOneWireSvc" ]; then
  "$BIN/ZelOneWireSvc" /SVC >"$VAR/onewire.out" 2>&1 &
  OW_PID=$!
  echo "run.sh: ZelOneWireSvc started (output in $VAR/onewire.out)"
fi

# The service in the foreground of this shell's session; its log goes to the console.
"$BIN/ZelMonSvc" /SVC /DEBUG &
SVC_PID=$!
echo "run.sh: ZelMonSvc started; desktop monitors connect to 127.0.0.1:$CLIENTS_PORT"
echo "run.sh: station 1 logs in with ID 1 (or -1 to be found by address); Ctrl+C stops them all"

# ---- synchronization service: started the same way, on the same core and database ----
if [ -x "$BIN/ZelSyncSvc" ]; then
  "$BIN/ZelSyncSvc" /SVC /DEBUG &
  SYNC_PID=$!
  echo "run.sh: ZelSyncSvc started; it synchronizes the rows of SYNC_SYSTEMS (none yet: status online)"
fi
# ---- end of the synchronization service ----
wait "$SVC_PID" || true
SVC_PID=""
stop
