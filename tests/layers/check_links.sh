#!/usr/bin/env bash
# The host's layers call one way too: no object of a layer uses a symbol that only a layer its
# row of the layer table does not name defines. An include check cannot see such a call when it
# goes through a platform header (a service calling an entry point a program implements).
#
#   tests/layers/check_links.sh TABLE LAYER=OBJECT;OBJECT... ...
set -uo pipefail

table="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

layers=()
for arg in "$@"; do
  layer="${arg%%=*}"
  layers+=("$layer")
  tr ';' '\n' <<<"${arg#*=}" >"$work/$layer.objects"
  xargs nm -g --defined-only <"$work/$layer.objects" | awk 'NF == 3 { print $3 }' |
    sort -u >"$work/$layer.defined"
done

# Each object's undefined symbols, once: "layer object symbol".
for layer in "${layers[@]}"; do
  xargs nm -u -A <"$work/$layer.objects" | awk -v layer="$layer" '{ sub(/:$/, "", $1); print layer, $1, $NF }'
done >"$work/used"

# The layers each layer may use: its own and those its row names.
for layer in "${layers[@]}"; do
  awk -v row="host/$layer" '$1 == row { for (i = 2; i <= NF; ++i) print $i }' "$table" |
    sed -n 's|^host/||p' | sed "s|^|$layer |"
  echo "$layer $layer"
done >"$work/may_use"

for layer in "${layers[@]}"; do sed "s|^|$layer |" "$work/$layer.defined"; done >"$work/defined"

awk '
  FILENAME ~ /may_use$/ { may[$1 " " $2] = 1; next }
  FILENAME ~ /defined$/ { definers[$2] = definers[$2] " " $1; next }
  {
    layer = $1; symbol = $3
    if (!(symbol in definers)) next
    n = split(definers[symbol], by, " "); ok = 0; other = ""
    for (i = 1; i <= n; ++i) { if ((layer " " by[i]) in may) ok = 1; else other = by[i] }
    if (!ok) print "host/" layer ": " $2 " uses " symbol ", which only host/" other " defines"
  }
' "$work/may_use" "$work/defined" "$work/used" | c++filt | sed "s|$work/||; s|[^ ]*/CMakeFiles/||" |
  sort -u | tee "$work/found"

if [ -s "$work/found" ]; then exit 1; fi
echo "ok: no host layer calls a layer its row does not name"
