#!/usr/bin/env bash
# The station on a fresh demo installation, once signed on: the report form as it opens
# (today's date in both date fields, the stored report kind checked, the destination "Screen",
# the menu bar on the top line), moving between fields, markers that only move, ESC that does nothing, and leaving
# through the menu with the terminal given back as it was.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
e2e_start_station
e2e_sign_on
e2e_wait_for "Doctor or location code"
e2e_wait_for "Screen"
e2e_settle

today=$(date +%m/%d/%y)
doctor_row=$(e2e_form_row "Doctor or location code")
from_row=$(e2e_form_row "From date")
to_row=$(e2e_form_row "To date")
abnormal_row=$(e2e_form_row "Abnormal results")
critical_row=$(e2e_form_row "Critical results")
destination_row=$(e2e_form_row "Destination")

# As it opens.
e2e_row "$from_row" | grep -qF "$today" || e2e_fail "the from date is not today ($today)"
e2e_row "$to_row" | grep -qF "$today" || e2e_fail "the to date is not today ($today)"
e2e_row "$abnormal_row" | grep -qF "[√]" || e2e_fail "the abnormal report is not checked"
e2e_row "$critical_row" | grep -qF "[ ]" || e2e_fail "the critical report is checked"
e2e_row "$destination_row" | grep -qF "Screen" || e2e_fail "the destination is not Screen"
menu_bar=$(e2e_row 0)
for title in Report Destination Technologist Help; do
  echo "$menu_bar" | grep -qF "$title" || e2e_fail "the menu bar lacks \"$title\": $menu_bar"
done
e2e_assert_equal "the cursor's row at the start" "$doctor_row" "$(e2e_cursor_row)"

# Tab and the arrows move the cursor between the fields.
e2e_keys Tab
e2e_settle
e2e_assert_equal "the cursor's row after Tab" "$from_row" "$(e2e_cursor_row)"
e2e_keys Down
e2e_settle
e2e_assert_equal "the cursor's row after Down" "$to_row" "$(e2e_cursor_row)"
e2e_keys Up
e2e_settle
e2e_assert_equal "the cursor's row after Up" "$from_row" "$(e2e_cursor_row)"
e2e_keys BTab
e2e_settle
e2e_assert_equal "the cursor's row after Shift-Tab" "$doctor_row" "$(e2e_cursor_row)"

# On the abnormal marker: typing, Backspace and Del change nothing.
e2e_keys Tab Tab Tab
e2e_settle
before=$(e2e_screen)
e2e_keys -l "x"
e2e_keys BSpace DC
e2e_settle
e2e_assert_equal "the screen after typing on a marker" "$before" "$(e2e_screen)"

# Space on the critical marker moves the check mark there.
e2e_keys Down
e2e_settle
e2e_keys Space
e2e_settle
e2e_row "$critical_row" | grep -qF "[√]" || e2e_fail "Space did not check the critical report"
e2e_row "$abnormal_row" | grep -qF "[ ]" || e2e_fail "the abnormal report stayed checked"
before=$(e2e_screen)
e2e_keys -l "a"
e2e_keys BSpace
e2e_settle
e2e_assert_equal "the screen after typing on the checked marker" "$before" "$(e2e_screen)"

# ESC stays on the form.
before=$(e2e_screen)
e2e_keys Escape
sleep 0.5
e2e_settle
e2e_assert_equal "the screen after ESC" "$before" "$(e2e_screen)"
[ ! -e "$E2E_DIR/station.status" ] || e2e_fail "ESC ended the station"

# Leaving: sign off through the Technologist menu of the menu bar, then ESC on the sign-on
# screen that follows.
e2e_leave_station
echo "ok: the station's report form"
