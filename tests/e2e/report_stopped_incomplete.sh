#!/usr/bin/env bash
# ESC during a long report at a real terminal: the report found so far opens in the viewer, its
# top line says it is incomplete, and its last line says it was stopped before its end. A whole
# report run afterwards says neither.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"

# A lab large enough that the run takes a while: 300,000 results of 2025.
"$ZELKO" init "$E2E_LAB" --bench 300000 >"$E2E_DIR/init.out" 2>&1 ||
  { cat "$E2E_DIR/init.out" >&2; e2e_fail "zelko init --bench failed"; }
echo "night1" | "$ZELKO" tech add NGT NIGHT --install "$E2E_LAB" --password-stdin \
  >"$E2E_DIR/tech.out" 2>&1 || { cat "$E2E_DIR/tech.out" >&2; e2e_fail "zelko tech add failed"; }

e2e_start_station
e2e_sign_on NIGHT night1
e2e_wait_for "Screen"
e2e_settle

# The two date fields, emptied and given TEXT (the cursor stands at a field's start when it
# enters it, and Del takes what stands after it).
set_dates() {
  e2e_keys Tab
  for _ in 1 2 3 4 5 6 7 8 9 10; do e2e_keys DC; done
  [ -z "$1" ] || e2e_keys -l "$1"
  e2e_keys Tab
  for _ in 1 2 3 4 5 6 7 8 9 10; do e2e_keys DC; done
  [ -z "$1" ] || e2e_keys -l "$1"
  e2e_settle
}

# Every date.
set_dates ""
scanned_row=$(e2e_form_row "Results scanned")

# The run, and ESC as soon as the scan is seen going.
e2e_keys F2
deadline=$((SECONDS + E2E_TIMEOUT))
until e2e_row "$scanned_row" | grep -qE "Results scanned[^0-9]*[1-9][0-9]{2,}"; do
  [ $SECONDS -lt $deadline ] || e2e_fail "the scan was not seen going"
  sleep 0.02
done
e2e_keys Escape

e2e_wait_for "Abnormal Results Report for "
e2e_settle
top=$(e2e_row 0)
echo "$top" | grep -qF "Abnormal Results Report" || e2e_fail "the title is not on top: $top"
echo "$top" | grep -qF "INCOMPLETE: stopped before its end" ||
  e2e_fail "the top line does not say the report is incomplete: $top"

# The last line of the report.
e2e_keys End
e2e_settle
e2e_screen | sed -n 2,24p | grep -v '^ *$' | tail -n 1 |
  grep -qF "*** INCOMPLETE: this report was stopped before its end ***" ||
  e2e_fail "the report's last line does not say it is incomplete"

# Back at the form, a short range runs whole: no such line, no such top line.
e2e_keys Escape
e2e_wait_for "Doctor or location code"
e2e_settle
set_dates "01/02/25"
e2e_keys F2
e2e_wait_for "Abnormal Results Report for "
e2e_settle
e2e_assert_screen_lacks "INCOMPLETE"
e2e_keys End
e2e_settle
e2e_assert_screen_lacks "INCOMPLETE"
e2e_keys Escape
e2e_wait_for "Doctor or location code"
e2e_leave_station
echo "ok: a report stopped with ESC says it is incomplete"
