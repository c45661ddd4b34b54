#!/usr/bin/env bash
# Terminal types in a real terminal: one that cannot move the cursor (dumb) or that the system
# does not know is refused at the start with its type named; a vt100, which has no alternate
# screen, shows the station and is cleared when the station ends.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo

for term in dumb no-such-terminal; do
  E2E_TERM=$term e2e_start_station
  e2e_wait_station_ended
  e2e_assert_equal "the station's exit status with TERM=$term" "1" "$E2E_STATUS"
  grep -qF "zelko: the terminal type \"$term\"" "$E2E_DIR/station.err" ||
    e2e_fail "TERM=$term was not named: $(cat "$E2E_DIR/station.err")"
  grep -qF "set TERM to the terminal's real type" "$E2E_DIR/station.err" ||
    e2e_fail "TERM=$term: no advice given: $(cat "$E2E_DIR/station.err")"
  e2e_assert_terminal_restored
  e2e_tmux kill-server
  rm -f "$E2E_DIR/station.status" "$E2E_DIR/station.err"
done

E2E_TERM=vt100 e2e_start_station
e2e_sign_on
e2e_wait_for "Tech: SUPV"
e2e_leave_station
# Nothing of the station is left on the screen: only what the script printed after it.
e2e_assert_screen_lacks "Sign-on name"
e2e_assert_screen_lacks "Abnormal and Critical Results Report"
e2e_row 0 | grep -qF "E2E-STATION-ENDED" || e2e_fail "the screen was not cleared: $(e2e_row 0)"
echo "ok: terminals that cannot show the form are refused, a vt100 is cleared"
