#!/usr/bin/env bash
# The catalogue mended while a station runs: the critical report shows Potassium with one
# decimal; `zelko catalogue export`, the decimals raised in the file and `zelko catalogue import
# --update` of it in another terminal; the next report at the same station, never restarted,
# shows the value and its range with three.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
e2e_start_station
e2e_sign_on
e2e_wait_for "Screen"
e2e_settle

# The critical report to the screen, and its first Potassium line.
potassium_line() {
  e2e_keys Tab Tab Tab Down Space
  e2e_settle
  e2e_keys F2
  e2e_wait_for "Critical Results Report for "
  e2e_settle
  e2e_keys -l "/potassium"
  e2e_keys Enter
  e2e_settle
  e2e_screen | grep -E "^ +Potassium +mmol/L " | head -n 1
}

line=$(potassium_line)
echo "$line" | grep -qE "mmol/L +[0-9]+\.[0-9] [A-Z ] +\( *[0-9]+\.[0-9] - +[0-9]+\.[0-9]\)" ||
  e2e_fail "Potassium does not show one decimal: \"$line\""
e2e_keys Escape
e2e_wait_for "Doctor or location code"
e2e_settle

file="$E2E_DIR/catalogue.toml"
"$ZELKO" catalogue export --install "$E2E_LAB" --out "$file" >"$E2E_DIR/export.out" 2>&1 ||
  { cat "$E2E_DIR/export.out" >&2; e2e_fail "the export failed"; }
sed -i '/^code = "K"$/,/^decimals = /s/^decimals = 1$/decimals = 3/' "$file"
grep -A5 '^code = "K"$' "$file" | grep -qx "decimals = 3" || e2e_fail "the export has no decimals line for K"
"$ZELKO" catalogue import --update --install "$E2E_LAB" "$file" >"$E2E_DIR/import.out" 2>&1 ||
  { cat "$E2E_DIR/import.out" >&2; e2e_fail "the import failed"; }
grep -qx "Changed K (3): decimals" "$E2E_DIR/import.out" ||
  e2e_fail "the import does not name the change: $(cat "$E2E_DIR/import.out")"

line=$(potassium_line)
echo "$line" | grep -qE "mmol/L +[0-9]+\.[0-9]{3} [A-Z ] +\( *3\.500 - +5\.100\)" ||
  e2e_fail "Potassium does not show three decimals after the change: \"$line\""
"$ZELKO" catalogue list --install "$E2E_LAB" K | grep -qE "^ +3 +K +Potassium +numeric +mmol/L +3 " ||
  e2e_fail "the list does not show the change: $("$ZELKO" catalogue list --install "$E2E_LAB" K)"

# Leaving: back to the form, sign off, then ESC on the sign-on screen.
e2e_keys Escape
e2e_wait_for "Doctor or location code"
e2e_keys S-F8
e2e_wait_for "Sign-on name"
e2e_keys Escape
e2e_wait_station_ended
e2e_assert_equal "the station's exit status" "0" "$E2E_STATUS"
e2e_assert_terminal_restored
echo "ok: a catalogue change shows in the next report of a running station"
