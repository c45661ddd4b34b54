#!/usr/bin/env bash
# The critical report run to the display site at the demo station opens the report viewer: pages
# headed "Critical Results Report for ..." with the date line, the column heading, patient and
# result lines, the page and line at the foot; paging, going to a page and finding a text; ESC
# goes back to the report form, and the station still leaves cleanly.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
e2e_start_station
e2e_sign_on
e2e_wait_for "Screen"
e2e_settle

# The critical report: onto the abnormal marker, down to the critical one, Space checks it.
e2e_keys Tab Tab Tab Down Space
e2e_settle
e2e_screen | grep -E "Critical results +\[√\]" >/dev/null || e2e_fail "the critical report is not checked"
e2e_keys F2
e2e_wait_for "Critical Results Report for "
e2e_settle

today=$(date +%m/%d/%y)
e2e_row 0 | grep -qF "Critical Results Report" || e2e_fail "the title is not on top: $(e2e_row 0)"
e2e_assert_screen_has "Date : $today"
e2e_assert_screen_has "Patient Name"
e2e_screen | grep -E "MRN-[0-9]+" >/dev/null || e2e_fail "no patient line"
e2e_screen | grep -E "^ +[A-Za-z].* [0-9.]+ C " >/dev/null || e2e_fail "no result line flagged critical"
foot=$(e2e_row 24)
echo "$foot" | grep -qE "Page 1 of [0-9]+  Line 1 of [0-9]+" || e2e_fail "the foot line says: $foot"
echo "$foot" | grep -qF "Esc back" || e2e_fail "the foot line lacks the keys: $foot"
pages=$(echo "$foot" | sed -E 's/.*Page 1 of ([0-9]+).*/\1/')
[ "$pages" -ge 2 ] || e2e_fail "the demo's critical report should take several pages, not $pages"

# Paging down moves the window a screenful on.
e2e_keys PageDown
e2e_wait_gone "Page 1 of $pages  Line 1 of"
e2e_keys PageUp
e2e_wait_for "Page 1 of $pages  Line 1 of"

# Going to page 2 puts its page break on top; then the last page, and the first again.
e2e_keys -l "G"
e2e_wait_for "Go to page (1 to $pages):"
e2e_keys -l "2"
e2e_keys Enter
e2e_wait_for "Page 2 of $pages  Line 1 of"
e2e_row 1 | grep -qF "page 2 of $pages" || e2e_fail "page 2's break is not on top: $(e2e_row 1)"
e2e_screen | sed -n 3,24p | grep -qF "Critical Results Report for " ||
  e2e_fail "page 2 has no heading"
e2e_keys -l "G$pages"
e2e_keys Enter
e2e_wait_for "Page $pages of $pages"
e2e_keys -l "g1"
e2e_keys Enter
e2e_wait_for "Page 1 of $pages  Line 1 of"

# Finding a text: the viewer moves to it and says where it went on from.
e2e_keys -l "/potassium"
e2e_keys Enter
e2e_settle
e2e_assert_screen_has "Potassium"
e2e_keys -l "/no such text here"
e2e_keys Enter
e2e_wait_for "\"no such text here\" is not in the report."

# ESC: back to the report form, which runs again.
e2e_keys Escape
e2e_wait_for "Doctor or location code"
e2e_wait_for "Results scanned"
e2e_assert_screen_lacks "Page 1 of"

# Leaving: sign off, then ESC on the sign-on screen.
e2e_keys S-F8
e2e_wait_for "Sign-on name"
e2e_keys Escape
e2e_wait_station_ended
e2e_assert_equal "the station's exit status" "0" "$E2E_STATUS"
e2e_assert_terminal_restored
echo "ok: the critical report in the viewer"
