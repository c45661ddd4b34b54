#!/usr/bin/env bash
# Checks every C and C++ file of the tree against the layer table (layers.txt): each include must
# name a folder its row allows, from the top of the tree, and a chosen library only where its row
# names it. Prints each include against the table with file and line, and exits 1 when there is
# one; 0 when every file keeps to it.
#
#   tools/layers/check_includes.sh [--root DIR] [--table FILE]
#
# DIR is the tree (the repository's top by default): in a git checkout its tracked files, else
# every file below it. FILE is the table (DIR/tools/layers/layers.txt by default).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
table=""
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root="$2"; shift 2 ;;
    --table) table="$2"; shift 2 ;;
    *) echo "check_includes.sh: unknown argument $1 (see the script's first lines)" >&2; exit 2 ;;
  esac
done
[ -n "$table" ] || table="$root/tools/layers/layers.txt"
[ -r "$table" ] || { echo "check_includes.sh: $table cannot be read" >&2; exit 2; }

cd "$root"
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  list_files() { git ls-files -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp'; }
else
  list_files() { find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' \
    -o -name '*.cpp' \) | sed 's|^\./||' | sort; }
fi

list_files | awk -v table="$table" '
  function fail(where, text) { print where ": " text; failed = 1 }
  # The row of the longest folder holding the path, or "" when none does.
  function row_of(path,   folder, best) {
    best = ""
    for (folder in allowed)
      if (index(path, folder "/") == 1 && length(folder) > length(best)) best = folder
    return best
  }
  function library_of(header,   lib) {
    for (lib in libraries) {
      if (lib ~ /\/$/ ? index(header, lib) == 1 : header == lib) return lib
    }
    return ""
  }
  function allows(row, name,   n, i, parts) {
    if (index(name, row "/") == 1) return 1
    n = split(allowed[row], parts, " ")
    for (i = 1; i <= n; ++i) {
      if (parts[i] ~ /^</) { if (name == parts[i]) return 1 }
      else if (index(name, parts[i] "/") == 1) return 1
    }
    return 0
  }
  BEGIN {
    while ((getline line < table) > 0) {
      sub(/#.*/, "", line)
      n = split(line, f, /[ \t]+/)
      if (f[1] == "") { for (i = 1; i < n; ++i) f[i] = f[i + 1]; --n }
      if (n == 0) continue
      if (f[1] == "libraries") {
        for (i = 2; i <= n; ++i) { gsub(/[<>]/, "", f[i]); libraries[f[i]] = 1 }
        continue
      }
      list = ""; shown = ""
      for (i = 2; i <= n; ++i) {
        if (f[i] == "-") continue
        shown = shown (shown == "" ? "" : " ") f[i]
        item = f[i]
        if (item ~ /^</) { gsub(/[<>]/, "", item); item = "<" item }
        list = list (list == "" ? "" : " ") item
      }
      allowed[f[1]] = list
      told[f[1]] = shown == "" ? "nothing else" : shown
      ++rows
      split(f[1], first, "/")
      tops[first[1]] = 1
    }
    close(table)
    if (rows == 0) { print table ": the table has no rows"; exit 2 }
  }
  {
    file = $0
    row = row_of(file)
    if (row == "") { fail(file, "no row of the layer table holds this file"); next }
    number = 0
    while ((getline text < file) > 0) {
      ++number
      if (text !~ /^[ \t]*#[ \t]*include[ \t]*[<"]/) continue
      quoted = text ~ /^[ \t]*#[ \t]*include[ \t]*"/
      name = text
      sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", name)
      sub(/[>"].*$/, "", name)
      split(name, parts, "/")
      where = file ":" number
      if (parts[1] in tops) {
        if (!quoted) { fail(where, "includes <" name "> of the tree: name it in quotes"); continue }
        if (!allows(row, name))
          fail(where, "includes \"" name "\", which " row " may not (it may include " told[row] ")")
      } else if (quoted) {
        fail(where, "includes \"" name "\": name a file of the tree from the top (host/..., module/...)")
      } else if ((lib = library_of(name)) != "" && !allows(row, "<" lib)) {
        fail(where, "includes <" name ">, a library " row " may not use (it may include " \
             told[row] ")")
      }
    }
    close(file)
  }
  END { exit failed }
'
