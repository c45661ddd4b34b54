#!/usr/bin/env bash
# The layer table holds: tools/layers/check_includes.sh refuses a file that includes against it
# (a small tree made here, on the repository's own table and on one of its own), and the build's
# include roots leave a folder above a target's own out of its reach.
#
#   tests/layers/check_includes_test.sh SOURCE_DIR [CXX INCLUDE_ROOTS]
#
# CXX and INCLUDE_ROOTS (the build's include/ directory) add the compiler's part.
set -uo pipefail

source_dir="$1"
cxx="${2:-}"
roots="${3:-}"
check="$source_dir/tools/layers/check_includes.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# put TREE PATH LINE...: a file of the tree with these lines.
put() {
  local tree="$1" path="$2"
  shift 2
  mkdir -p "$(dirname "$tree/$path")"
  printf '%s\n' "$@" >"$tree/$path"
}

# expect_refused TREE TABLE TEXT...: the check fails and says each text.
expect_refused() {
  local tree="$1" table="$2"
  shift 2
  local out
  if out="$(bash "$check" --root "$tree" --table "$table" 2>&1)"; then
    fail "the check passed $tree, which breaks the table: $out"
    return
  fi
  for text in "$@"; do
    grep -qF -- "$text" <<<"$out" || fail "the check did not say \"$text\"; it said: $out"
  done
}

expect_kept() {
  local tree="$1" table="$2" out
  out="$(bash "$check" --root "$tree" --table "$table" 2>&1)" ||
    fail "the check refused a tree that keeps to the table: $out"
}

# The repository's table: a layer may include the ones below it, never one above, and the
# module nothing of the host.
real="$work/real"
table="$source_dir/tools/layers/layers.txt"
put "$real" host/core/status.h '#pragma once' '#include <string>'
put "$real" host/db/database.h '#pragma once' '#include "host/core/status.h"' '#include <sqlite3.h>'
put "$real" host/programs/station.h '#pragma once' '#include "host/services/log.h"'
put "$real" host/services/log.h '#pragma once' '#include "host/db/database.h"'
put "$real" module/entry/appstart.cpp '#include "module/entry/appstart.h"' '#include "platform/api.h"'
put "$real" module/entry/appstart.h '#pragma once'
put "$real" platform/api.h '#pragma once' '#include <cstdint>'
expect_kept "$real" "$table"

put "$real" host/services/log.cpp '#include "host/services/log.h"' \
  '#include "host/programs/station.h"'
expect_refused "$real" "$table" \
  'host/services/log.cpp:2: includes "host/programs/station.h", which host/services may not'
rm "$real/host/services/log.cpp"

put "$real" module/report/run.cpp '#include "platform/api.h"' '' '#include "host/core/status.h"'
expect_refused "$real" "$table" \
  'module/report/run.cpp:3: includes "host/core/status.h", which module may not (it may include platform)'
rm "$real/module/report/run.cpp"

put "$real" host/records/file.cpp '#include <sqlite3.h>'
expect_refused "$real" "$table" 'host/records/file.cpp:1: includes <sqlite3.h>, a library host/records may not use'
rm "$real/host/records/file.cpp"
expect_kept "$real" "$table"

# A table of its own: every way a file can break it, each said with its file and line.
own="$work/own"
put "$own" layers.txt '# a comment' '' 'libraries   <lib.h> <libdir/>' 'low         -' \
  'high        low <lib.h>' 'high/inner  high low <libdir/>'
put "$own" low/a.h '#pragma once' '#include <vector>'
put "$own" high/b.cpp '#include "low/a.h"' '  #  include <lib.h>' '#include "high/b.h"'
put "$own" high/b.h '#pragma once'
put "$own" high/inner/c.cpp '#include <libdir/x.h>' '#include "high/b.h"'
expect_kept "$own" "$own/layers.txt"

put "$own" low/up.cpp '#include "high/b.h"'
put "$own" low/lib.cpp '#include <lib.h>'
put "$own" high/local.cpp '#include "b.h"'
put "$own" high/angle.cpp '#include <low/a.h>'
put "$own" high/libdir.cpp '#include <libdir/x.h>'
put "$own" other/x.cpp '#include <vector>'
expect_refused "$own" "$own/layers.txt" \
  'low/up.cpp:1: includes "high/b.h", which low may not (it may include nothing else)' \
  'low/lib.cpp:1: includes <lib.h>, a library low may not use' \
  'high/local.cpp:1: includes "b.h": name a file of the tree from the top' \
  'high/angle.cpp:1: includes <low/a.h> of the tree: name it in quotes' \
  'high/libdir.cpp:1: includes <libdir/x.h>, a library high may not use' \
  'other/x.cpp: no row of the layer table holds this file'

# The build: a host layer's include root holds the layers below it and not those above, and the
# module's holds the platform alone.
if [ -n "$cxx" ]; then
  compiles() {
    local root="$1" header="$2"
    printf '#include "%s"\n' "$header" >"$work/probe.cpp"
    "$cxx" -std=c++20 -fsyntax-only -I "$roots/$root" "$work/probe.cpp" >"$work/probe.out" 2>&1
  }
  compiles host_programs host/services/error_log.h ||
    fail "host/programs cannot include host/services: $(cat "$work/probe.out")"
  compiles host_services host/programs/main_menu.h &&
    fail "host/services compiled an include of host/programs"
  grep -q 'host/programs/main_menu.h: No such file' "$work/probe.out" ||
    fail "host/services did not miss host/programs/main_menu.h: $(cat "$work/probe.out")"
  compiles host_screen host/services/error_log.h && fail "host/screen reached host/services"
  compiles module platform/api.h || fail "the module cannot include the platform"
  compiles module host/core/status.h && fail "the module reached host/core"
  # The report form is known alike on both sides of a batch run.
  for root in module app; do
    compiles "$root" platform/report_form.h ||
      fail "$root cannot include platform/report_form.h: $(cat "$work/probe.out")"
  done
fi

[ "$failures" -eq 0 ] && echo "ok: includes against the layer table are refused"
exit $((failures > 0))
