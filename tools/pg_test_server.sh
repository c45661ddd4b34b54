#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: a cluster of its own in DIR, reached only through
# a Unix socket in DIR, with durability switched off (nothing in it outlives the run). The server
# refuses to run as root, so under root (CI) it runs as the unprivileged account nobody, which is
# given DIR.
#
#   pg_test_server.sh start DIR [--settings FILE]
#                                      makes the cluster and starts it (a server left behind in
#                                      DIR by an earlier run is stopped and made anew); FILE's
#                                      lines are added to the tests' server settings and win over
#                                      them (the benchmarks' tuned server)
#   pg_test_server.sh stop DIR         stops it and removes DIR
#   pg_test_server.sh halt DIR         stops it as an administrator would for a restart, ending
#                                      every session, and keeps the cluster
#   pg_test_server.sh resume DIR       starts a halted cluster again
#   pg_test_server.sh guard DIR CMD..  runs CMD, then stops a server started in DIR meanwhile,
#                                      also when CMD fails or is interrupted
#   pg_test_server.sh standby DIR PRIMARY_DIR
#                                      makes a streaming standby of the server in PRIMARY_DIR
#                                      and starts it; the primary then commits only once the
#                                      standby has the commit (synchronous replication)
#   pg_test_server.sh crash DIR        stops it at once, as a crash would, keeping the cluster
#   pg_test_server.sh promote DIR      makes a standby the primary
#
# The tests reach it as $(pg_test_server.sh url DIR): the superuser zelko, trusted on the socket.
# The role zelko_password must give its password (DIR/password) as a client would.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|halt|resume|crash|promote|url DIR  or  $0 guard DIR COMMAND..." >&2
  echo "       $0 start DIR --settings FILE  or  $0 standby DIR PRIMARY_DIR" >&2
  exit 2
}
[ $# -ge 2 ] || usage
action="$1"
dir="$2"
shift 2
case "$dir" in
  /*) ;;
  *) dir="$PWD/$dir" ;;
esac
readonly port=5432

bin_dir() {
  local found
  for found in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$found/initdb" ]; then
      echo "$found"
      return
    fi
  done
  echo "$0: no PostgreSQL server programs (install the Debian package postgresql)" >&2
  exit 1
}

# Runs a command as the account that owns the cluster.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- env HOME="$dir" "$@"
  else
    "$@"
  fi
}

stop_server() {
  local bin
  bin="$(bin_dir)"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

# Appends a settings file to the cluster's configuration: the last setting of a name counts.
add_settings() {
  local file="$1"
  if [ ! -r "$file" ]; then
    echo "$0: $file: no such settings file" >&2
    exit 1
  fi
  { echo "# from $file"; cat "$file"; } >> "$dir/data/postgresql.conf"
}

start_server() {
  local bin socket settings=""
  if [ $# -gt 0 ]; then
    [ $# -eq 2 ] && [ "$1" = --settings ] || usage
    settings="$2"
  fi
  bin="$(bin_dir)"
  socket="$dir/.s.PGSQL.$port"
  if [ ${#socket} -gt 100 ]; then
    echo "$0: $dir is too long a path for the server's socket; use a shorter build directory" >&2
    exit 1
  fi
  stop_server
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$dir"
    if ! setpriv --reuid=nobody --regid=nogroup --clear-groups -- test -x "$dir"; then
      echo "$0: the account nobody cannot reach $dir; use a build directory others may enter" >&2
      exit 1
    fi
  fi
  chmod 700 "$dir"
  head -c 18 /dev/urandom | base64 | tr '+/' '-_' > "$dir/password"
  as_owner "$bin/initdb" -D "$dir/data" -U zelko -A trust -E UTF8 --locale=C --no-sync \
    >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
  }
  cat > "$dir/data/pg_hba.conf" <<EOF
local all zelko_password scram-sha-256
local all all trust
local replication zelko trust
EOF
  cat >> "$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
port = $port
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 300
shared_buffers = 32MB
max_locks_per_transaction = 128
EOF
  if [ -n "$settings" ]; then add_settings "$settings"; fi
  if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
    cat "$dir/server.log" >&2
    exit 1
  fi
  local password
  password="$(cat "$dir/password")"
  "$bin/psql" -X -q -v ON_ERROR_STOP=1 "$(server_url)" \
    -c "CREATE ROLE zelko_password LOGIN CREATEDB PASSWORD '$password'" >/dev/null
  # Root's test processes read the password file; it stays with them, not with the server.
  if [ "$(id -u)" -eq 0 ]; then chown root:root "$dir/password"; fi
  chmod 600 "$dir/password"
}

halt_server() {
  as_owner "$(bin_dir)/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
}

resume_server() {
  if ! as_owner "$(bin_dir)/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
  then
    cat "$dir/server.log" >&2
    exit 1
  fi
}

server_url() { echo "postgresql:///postgres?host=$dir&port=$port&user=zelko"; }

start_standby() {
  local primary="$1" bin primary_url i
  case "$primary" in
    /*) ;;
    *) primary="$PWD/$primary" ;;
  esac
  bin="$(bin_dir)"
  primary_url="postgresql:///postgres?host=$primary&port=$port&user=zelko"
  stop_server
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$dir"; fi
  chmod 700 "$dir"
  as_owner "$bin/pg_basebackup" -D "$dir/data" -d "$primary_url" -R -X stream -c fast --no-sync \
    >"$dir/basebackup.log" 2>&1 || {
    cat "$dir/basebackup.log" >&2
    exit 1
  }
  echo "unix_socket_directories = '$dir'" >> "$dir/data/postgresql.conf"
  resume_server
  cat >> "$primary/data/postgresql.conf" <<EOF
synchronous_commit = on
synchronous_standby_names = '*'
EOF
  as_owner "$bin/pg_ctl" -D "$primary/data" reload >/dev/null
  for i in $(seq 600); do
    if [ "$("$bin/psql" -X -At "$primary_url" \
      -c "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'")" = 1 ]; then
      return
    fi
    sleep 0.1
  done
  echo "$0: the standby in $dir did not begin to stream synchronously from $primary" >&2
  exit 1
}

crash_server() {
  as_owner "$(bin_dir)/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null
}

promote_server() {
  as_owner "$(bin_dir)/pg_ctl" -D "$dir/data" -w -t 60 promote >/dev/null
}

case "$action" in
  start) start_server "$@" ;;
  stop) stop_server ;;
  halt) halt_server ;;
  resume) resume_server ;;
  url) server_url ;;
  standby)
    [ $# -eq 1 ] || usage
    start_standby "$1"
    ;;
  crash) crash_server ;;
  promote) promote_server ;;
  guard)
    [ $# -ge 1 ] || usage
    trap stop_server EXIT
    trap 'exit 130' INT TERM
    "$@"
    ;;
  *) usage ;;
esac
