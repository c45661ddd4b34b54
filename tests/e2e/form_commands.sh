#!/usr/bin/env bash
# The report form's commands on a fresh demo installation, in the real program: signing on at
# the station, the doctor and location picker on the code field, a printer by F5, a new FAX
# site made from the look-up on the destination field, the report run to it and found in the
# spool queue, signing on as others (a wrong password, then a technologist without the DOS
# right at the DOS command), help on the destination field, and leaving through the exit
# question that the picked code made necessary.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
e2e_start_station

menu_bar() { e2e_row 0; }

# sign_on_popup NAME PASSWORD: fills the sign-on popup that is open and presses F10.
sign_on_popup() {
  e2e_wait_for "Technologist sign-on"
  e2e_keys -l "$1"
  e2e_keys Tab
  e2e_keys -l "$2"
  e2e_keys F10
}

# Signing on at the station's sign-on screen leads to the report form, and the status line on
# the menu bar names the technologist.
e2e_wait_for "Sign-on name"
e2e_keys -l "SUPERVISOR"
e2e_keys Tab
e2e_keys -l "$E2E_DEMO_PASSWORD"
e2e_keys F10
e2e_wait_for "Doctor or location code"
e2e_wait_for "Tech: SUPV"
e2e_settle
menu_bar | grep -qE 'Tech: SUPV *$' || e2e_fail "the status line is not at the bar's right end"
code_row=$(e2e_form_row "Doctor or location code")
from_row=$(e2e_form_row "From date")
destination_row=$(e2e_form_row "Destination")
e2e_assert_equal "the cursor's row at the start" "$code_row" "$(e2e_cursor_row)"

# The picker on the code field: the directory in code order, narrowed by typing part of a
# name; Enter takes the code and the form moves on to the next field.
e2e_keys F3
e2e_wait_for "Doctors and locations"
e2e_wait_for "10 entries"
e2e_assert_screen_has "RAMIREZ   Doctor    Ramirez-Castillo, Carlos Alberto Jr MD"
e2e_keys -l "intens"
e2e_wait_for "1 of 10"
e2e_assert_screen_lacks "RAMIREZ"
e2e_keys Enter
e2e_wait_gone "Doctors and locations"
e2e_settle
e2e_row "$code_row" | grep -qE 'Doctor or location code +ICU ' ||
  e2e_fail "the picked code is not in the code field: $(e2e_row "$code_row")"
e2e_assert_equal "the cursor's row after the pick" "$from_row" "$(e2e_cursor_row)"

# F5 chooses a printer: the printers in service by name (the stored default site, Screen, is
# no printer and is not offered).
e2e_keys F5
e2e_wait_for "Main Lab Printer"
e2e_assert_screen_has "Ward 3 East Printer"
e2e_assert_screen_lacks "Old Histology Printer"
e2e_keys Home Down Enter
e2e_wait_gone "Ward 3 East Printer"
e2e_settle
e2e_row "$destination_row" | grep -qF "Main Lab Printer" ||
  e2e_fail "F5 did not put the printer into the destination: $(e2e_row "$destination_row")"

# The look-up on the destination field ends with the entry that makes a FAX site from a
# number; the new site becomes the destination.
e2e_keys End
e2e_settle
e2e_assert_equal "the cursor's row on the destination" "$destination_row" "$(e2e_cursor_row)"
e2e_keys F3
e2e_wait_for "create new FAX site"
e2e_keys End Enter
e2e_wait_for "FAX number"
e2e_keys -l "555 0123"
e2e_keys Enter Enter
e2e_wait_gone "FAX number"
e2e_wait_for "FAX: 555 0123 ("
e2e_settle
fax_site=$(e2e_row "$destination_row" | grep -oE 'FAX: 555 0123 \([0-9A-F]{4}\)') ||
  e2e_fail "the new FAX site is not the destination: $(e2e_row "$destination_row")"
"$ZELKO" --install "$E2E_LAB" site list | grep -qF "$fax_site" ||
  e2e_fail "the site directory lacks $fax_site"

# The report for the intensive care unit goes to the new FAX site's queue.
e2e_keys F2
e2e_wait_for "Report queued for the printer or FAX"
"$ZELKO" --install "$E2E_LAB" spool list >"$E2E_DIR/spool.out" 2>&1 ||
  e2e_fail "zelko spool list failed: $(cat "$E2E_DIR/spool.out")"
grep -F "$fax_site" "$E2E_DIR/spool.out" | grep -qF "queued" ||
  e2e_fail "no queued job for $fax_site: $(cat "$E2E_DIR/spool.out")"

# Signing on as another technologist: a wrong password shows message 10 and keeps the popup;
# ESC leaves the supervisor signed on.
e2e_keys F8
sign_on_popup "NIGHT" "wrong"
e2e_wait_for "Unknown technologist or wrong password"
e2e_assert_screen_has "Technologist sign-on"
e2e_keys Escape
e2e_wait_gone "Technologist sign-on"
e2e_assert_screen_has "Tech: SUPV"

# A technologist without rights signs on; at the DOS command the sign-on popup asks again,
# and the same technologist gets message 11 there.
e2e_keys F8
sign_on_popup "TECH" "$E2E_DEMO_PASSWORD"
e2e_wait_gone "Technologist sign-on"
e2e_wait_for "Tech: TECH"
e2e_keys F10
e2e_wait_for "Sign o"
e2e_keys Right Right
e2e_wait_for "DOS shell"
e2e_keys -l "d"
sign_on_popup "TECH" "$E2E_DEMO_PASSWORD"
e2e_wait_for "You lack the rights for this command"
e2e_keys Escape
e2e_wait_gone "Technologist sign-on"
e2e_settle
e2e_assert_screen_has "Doctor or location code"
e2e_assert_screen_lacks "Leave the abnormal results report?"
[ ! -e "$E2E_DIR/station.status" ] || e2e_fail "the DOS command left the station"

# Help on the destination field shows its own topic; ESC goes back to the form as it was.
e2e_assert_equal "the cursor's row before help" "$destination_row" "$(e2e_cursor_row)"
before=$(e2e_screen)
e2e_keys F1
e2e_wait_for "Where the finished report goes"
e2e_row 1 | grep -qF " Destination " || e2e_fail "the help's title is not Destination: $(e2e_row 1)"
e2e_keys PageDown
e2e_wait_gone "Where the finished report goes"
e2e_wait_for "kept for the next time the form opens at this station."
e2e_assert_screen_has "of 25"
e2e_keys Escape
e2e_wait_gone "Where the finished report goes"
e2e_settle
e2e_assert_equal "the form after help" "$before" "$(e2e_screen)"

# Leaving: the picked code makes the sign-off ask first; "No" stays, "Yes" leaves for the
# sign-on screen, and ESC there ends the station.
e2e_menu_sign_off
e2e_wait_for "Leave the abnormal results report?"
e2e_keys Right Enter
e2e_wait_gone "Leave the abnormal results report?"
e2e_settle
e2e_assert_screen_has "Doctor or location code"
e2e_menu_sign_off
e2e_wait_for "Leave the abnormal results report?"
e2e_keys Enter
e2e_wait_for "Sign-on name"
e2e_assert_screen_lacks "Tech: "
e2e_keys Escape
e2e_wait_station_ended
e2e_assert_equal "the station's exit status" "0" "$E2E_STATUS"
e2e_assert_terminal_restored
echo "ok: the report form's commands"
