#!/usr/bin/env bash
# Puts the SQLite benchmark lab on a PostgreSQL server: the installation directory copied without
# its database file and pointed at the server, the server's schema made by `zelko init`, then
# every table's rows moved with COPY (one stream a table, blobs as hex), so that a million
# entries load in seconds rather than in a statement each.
#
#   pg_bench_lab.sh ZELKO SQLITE_LAB PG_LAB SERVER_URL DATABASE
#
# SERVER_URL reaches the server's postgres database as its superuser; DATABASE is made anew.
set -euo pipefail

[ $# -eq 5 ] || {
  echo "usage: $0 ZELKO SQLITE_LAB PG_LAB SERVER_URL DATABASE" >&2
  exit 2
}
zelko="$1"
sqlite_lab="$2"
pg_lab="$3"
server_url="$4"
database="$5"
sqlite_db="$sqlite_lab/DATA/lab.db"
# The lab's database on the same server: the URL with the database's name for postgres.
lab_url="${server_url/:\/\/\/postgres/:\/\/\/$database}"
# The texts are the lab's code page bytes, as the record manager's connections send them.
export PGCLIENTENCODING=LATIN1

psql_on() { psql -X -q -v ON_ERROR_STOP=1 "$@"; }

[ -f "$sqlite_db" ] || {
  echo "$0: $sqlite_db: no benchmark lab" >&2
  exit 1
}
psql_on "$server_url" -c "DROP DATABASE IF EXISTS $database" -c "CREATE DATABASE $database"

# The schema, by the program itself, in a scratch installation that is then thrown away.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$zelko" init "$scratch/lab" --database "$lab_url" >/dev/null

rm -rf "$pg_lab"
mkdir -p "$pg_lab"
(cd "$sqlite_lab" && tar --exclude='./DATA/lab.db*' -cf - .) | (cd "$pg_lab" && tar -xf -)
cp "$scratch/lab/zelko.toml" "$pg_lab/zelko.toml.server"
# The lab's own settings, with the server's [database] section of the scratch installation.
{
  grep -v '^\[database\]' "$sqlite_lab/zelko.toml" | sed '/^url *=/d'
  echo
  sed -n '/^\[database\]/,/^\[/p' "$pg_lab/zelko.toml.server" | sed '$ { /^\[/d }'
} >"$pg_lab/zelko.toml"
rm "$pg_lab/zelko.toml.server"

tables="$(psql_on "$lab_url" -At -c "SELECT table_name FROM information_schema.tables
  WHERE table_schema = 'public' AND table_type = 'BASE TABLE' AND table_name <> 'schema_version'
  ORDER BY table_name")"
psql_on "$lab_url" -c "TRUNCATE $(echo $tables | sed 's/ /, /g') RESTART IDENTITY"
for table in $tables; do
  columns="" selects=""
  while IFS='|' read -r column type; do
    columns+="${columns:+, }$column"
    if [ "$type" = bytea ]; then
      selects+="${selects:+, }CASE WHEN $column IS NULL THEN NULL ELSE '\\x' || hex($column) END"
    else
      selects+="${selects:+, }$column"
    fi
  done < <(psql_on "$lab_url" -At -c "SELECT column_name, data_type FROM information_schema.columns
    WHERE table_schema = 'public' AND table_name = '$table' ORDER BY ordinal_position")
  # The rows are the lab's own and already consistent: their foreign keys are not checked
  # again, which would ask for the tables in an order.
  sqlite3 -csv "file:$sqlite_db?mode=ro" "SELECT $selects FROM $table" |
    PGOPTIONS="-c session_replication_role=replica" \
      psql_on "$lab_url" -c "\\copy $table ($columns) FROM STDIN WITH (FORMAT csv)"
done
# New rows (the runs' spool jobs, error log entries) are numbered after the copied ones.
psql_on "$lab_url" -At -c "SELECT format('SELECT setval(%L, GREATEST(MAX(%I), 1)) FROM %I;',
    pg_get_serial_sequence(table_name, column_name), column_name, table_name)
  FROM information_schema.columns WHERE table_schema = 'public' AND is_identity = 'YES'" |
  psql_on "$lab_url" >/dev/null
psql_on "$lab_url" -c "ANALYZE"
