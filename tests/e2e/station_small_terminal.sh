#!/usr/bin/env bash
# A terminal smaller than 80x25: the station says so and waits; made larger, it shows the
# sign-on screen and then the report form; and from the notice Q leaves with the terminal given
# back as it was.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo

E2E_COLUMNS=64 E2E_ROWS=20 e2e_start_station
e2e_wait_for "needs a terminal of at least 80 x 25"
e2e_assert_screen_has "This one has 64 x 20"
e2e_tmux resize-window -t zelko -x 80 -y 25
e2e_sign_on
e2e_wait_for "Screen"

# Smaller again, then Q on the notice.
e2e_tmux resize-window -t zelko -x 70 -y 25
e2e_wait_for "This one has 70 x 25"
e2e_keys q
e2e_wait_station_ended
e2e_assert_equal "the station's exit status" "0" "$E2E_STATUS"
e2e_assert_terminal_restored
echo "ok: the station on a small terminal"
