#!/usr/bin/env bash
# The station's own programs in a real terminal: it starts at the sign-on screen, where a wrong
# password is refused (after three, the next try waits) and the right one leads to the report
# form; signing off comes back to the sign-on screen with the last name offered; the DOS shell
# command gives a shell and comes back to the form; leaving gives the terminal back as it was. A
# module that cannot start shows the error log once and
# the station ends with status 1, naming the fault after the terminal is restored.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
e2e_start_station

e2e_wait_for "Sign-on name"
e2e_assert_screen_has "Esc leaves the station"
# The name in any case; six wrong passwords, the last three after waits of 1, 2 and 4 s, then the
# right one after 8 s, said on the screen while it lasts. The wait counts from the last failure,
# so the script's own slowness shortens it: 8 s leaves a loaded machine time to type the password.
e2e_keys -l "night"
e2e_keys Tab
e2e_keys -l "not-it"
e2e_keys Enter
e2e_wait_for "Unknown technologist or wrong password"
e2e_assert_screen_lacks "not-it"
for guess in not-it-2 not-it-3 not-it-4 not-it-5 not-it-6; do
  e2e_keys -l "$guess"
  e2e_wait_gone "Unknown technologist or wrong password"
  e2e_keys Enter
  e2e_wait_for "Unknown technologist or wrong password"
done
e2e_keys -l "$E2E_DEMO_PASSWORD"
e2e_keys Enter
e2e_wait_for "Doctor or location code"
# Sent to the terminal while it lasted, 8 s less the seconds the script took (it showed 1, 2, 4
# before): a loaded machine may take a screen capture only after it has gone.
grep -qaE "Too many failed sign-ons: this try waits [5-8] s" "$E2E_DIR/terminal.out" ||
  e2e_fail "the last try's wait was not shown"
e2e_assert_screen_lacks "$E2E_DEMO_PASSWORD"

# Sign off: the sign-on screen again, NIGHT offered and the cursor in the password field.
e2e_keys S-F8
e2e_wait_for "Sign-on name"
e2e_assert_screen_has "NIGHT"
e2e_keys -l "$E2E_DEMO_PASSWORD"
e2e_keys Enter
e2e_wait_for "Doctor or location code"

# The DOS shell command (NIGHT may use it), confirmed: a shell, and the form again after it.
e2e_keys S-F9
e2e_wait_for "Leave to the DOS shell?"
e2e_keys Enter
e2e_wait_for "Type exit to return to the report form."
e2e_keys -l "exit"
e2e_keys Enter
e2e_wait_for "Doctor or location code"
[ ! -e "$E2E_DIR/station.status" ] || e2e_fail "the DOS shell ended the station"

# Signing off and ESC on the sign-on screen leave the station.
e2e_keys S-F8
e2e_wait_for "Sign-on name"
e2e_keys Escape
e2e_wait_station_ended
e2e_assert_equal "the station's exit status after leaving" "0" "$E2E_STATUS"
e2e_assert_terminal_restored
[ ! -s "$E2E_DIR/station.err" ] || e2e_fail "the station said: $(cat "$E2E_DIR/station.err")"

# A module whose screen library is gone: the error log once, then the station ends.
e2e_tmux kill-server
rm -f "$E2E_DIR/station.status"
rm "$E2E_LAB/LAB/ABNORM/ZELKO.L01"
e2e_start_station
e2e_wait_for "Sign-on name"
e2e_keys -l "TECH"
e2e_keys Tab
e2e_keys -l "$E2E_DEMO_PASSWORD"
e2e_keys Enter
e2e_wait_for "Error log"
e2e_assert_screen_has "0x80007530"
e2e_keys Escape
e2e_wait_station_ended
e2e_assert_equal "the station's exit status when the module cannot start" "1" "$E2E_STATUS"
e2e_assert_terminal_restored
grep -qF "the report module could not start" "$E2E_DIR/station.err" ||
  e2e_fail "the station did not say why it ended: $(cat "$E2E_DIR/station.err")"
grep -qF "error 80007530 from ZELKO" "$E2E_DIR/station.err" ||
  e2e_fail "the station did not name the error: $(cat "$E2E_DIR/station.err")"
echo "ok: the station's sign-on, sign-off and ways out"
