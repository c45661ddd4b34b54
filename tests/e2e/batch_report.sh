#!/usr/bin/env bash
# `zelko report` as cron and a technologist at a terminal use it, on the demo lab: a critical
# report to a printer is queued (exit 3) and the spool runner hands it to lp; a technologist
# with the confidential right, whose password is typed at the terminal and never shown, gets the
# confidential results on the display site's report in --out FILE, and the terminal is given
# back as it was; nobody signed on gets them left out; a week without results leaves a page saying
# so in the weekly file.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo

calls="$E2E_DIR/calls"
mkdir -p "$E2E_DIR/bin" "$calls"
cat >"$E2E_DIR/bin/lp" <<SCRIPT
#!/bin/sh
call=\$(mktemp "$calls/lp.XXXXXX")
for a in "\$@"; do printf '%s\n' "\$a" >>"\$call"; last=\$a; done
cp "\$last" "\$call.txt"
SCRIPT
chmod +x "$E2E_DIR/bin/lp"
toml="$E2E_LAB/zelko.toml"
sed -i \
  -e "s|^print_command = .*|print_command = [\"$E2E_DIR/bin/lp\", \"-d\", \"{queue}\", \"-t\", \"{title}\", \"--\", \"{file}\"]|" \
  -e "s|^format = .*|format = \"text\"|" "$toml"
grep -qF "$E2E_DIR/bin/lp" "$toml" || e2e_fail "zelko.toml has no print_command line to point at the stand-in"
grep -qF 'format = "text"' "$toml" || e2e_fail "zelko.toml has no printing format line"

# Cron's road: no terminal, no technologist, a printer site.
status=0
"$ZELKO" report --install "$E2E_LAB" --kind critical --site "Emergency Printer" \
  >"$E2E_DIR/cron.out" 2>"$E2E_DIR/cron.err" </dev/null || status=$?
e2e_assert_equal "exit status of a queued report" 3 "$status"
[ ! -s "$E2E_DIR/cron.out" ] || e2e_fail "a queued report wrote to standard output: $(cat "$E2E_DIR/cron.out")"
grep -qE "queued for \"Emergency Printer\" as spool job [0-9]+" "$E2E_DIR/cron.err" ||
  e2e_fail "the job is not named: $(cat "$E2E_DIR/cron.err")"
"$ZELKO" spool list --install "$E2E_LAB" | grep -q "Emergency Printer.*Critical Results Report" ||
  e2e_fail "the queue does not hold the job: $("$ZELKO" spool list --install "$E2E_LAB")"
"$ZELKO" spool run --install "$E2E_LAB" --once >"$E2E_DIR/spool.out" 2>&1 ||
  { cat "$E2E_DIR/spool.out" >&2; e2e_fail "the spool runner failed"; }
printed=$(find "$calls" -name 'lp.*.txt' | head -n 1)
[ -n "$printed" ] || e2e_fail "lp was not called: $(cat "$E2E_DIR/spool.out")"
grep -qx "emergency" "${printed%.txt}" || e2e_fail "lp was not given the site's queue: $(cat "${printed%.txt}")"
grep -qF "Critical Results Report for" "$printed" || e2e_fail "lp did not get the report: $(cat "$printed")"

# Nobody signed on: the display report leaves the confidential HIV result out.
status=0
"$ZELKO" report --install "$E2E_LAB" --kind abnormal --site Screen \
  >"$E2E_DIR/nobody.txt" 2>"$E2E_DIR/nobody.err" </dev/null || status=$?
e2e_assert_equal "exit status of a shown report" 0 "$status"
grep -qF "Abnormal Results Report" "$E2E_DIR/nobody.txt" || e2e_fail "no report: $(cat "$E2E_DIR/nobody.err")"
! grep -qF "HIV-1/2 antibody" "$E2E_DIR/nobody.txt" || e2e_fail "the confidential result was shown to nobody"

# Cron's weekly file: a week without results replaces last week's report with a page saying so.
printf 'last week\n' >"$E2E_DIR/week.txt"
status=0
"$ZELKO" report --install "$E2E_LAB" --quiet --kind abnormal --site Screen --from 01/01/2099 \
  --out "$E2E_DIR/week.txt" 2>"$E2E_DIR/week.err" </dev/null || status=$?
e2e_assert_equal "exit status of a report that found nothing" 4 "$status"
[ ! -s "$E2E_DIR/week.err" ] || e2e_fail "a quiet run said: $(cat "$E2E_DIR/week.err")"
grep -qx "No result matched this report: there is nothing to report for this doctor and these dates." \
  "$E2E_DIR/week.txt" || e2e_fail "the file does not say that nothing matched: $(cat "$E2E_DIR/week.txt")"
grep -qx "Dates:   from 01/01/2099 on" "$E2E_DIR/week.txt" || e2e_fail "the page names no dates"
! grep -qF "last week" "$E2E_DIR/week.txt" || e2e_fail "last week's report was left"

# The supervisor at a terminal: the password is asked there, with echo off.
cat >"$E2E_DIR/report.sh" <<SCRIPT
#!/usr/bin/env bash
cd "$E2E_DIR"
stty -g >modes.before
"$ZELKO" report --install "$E2E_LAB" --kind abnormal --site Screen --tech SUPV --out "$E2E_DIR/supervisor.txt" 2>report.err
echo \$? >report.status
stty -g >modes.after
echo "E2E-REPORT-ENDED"
exec sleep 3600
SCRIPT
chmod +x "$E2E_DIR/report.sh"
e2e_tmux new-session -d -s zelko -x "$E2E_COLUMNS" -y "$E2E_ROWS" -e LC_ALL=C.UTF-8 "$E2E_DIR/report.sh"
e2e_wait_for "Password for technologist SUPV (SUPERVISOR):"
e2e_keys -l "$E2E_DEMO_PASSWORD"
e2e_settle
e2e_assert_screen_lacks "$E2E_DEMO_PASSWORD"
e2e_keys Enter
e2e_wait_for "E2E-REPORT-ENDED" 30
e2e_assert_screen_lacks "$E2E_DEMO_PASSWORD"
e2e_assert_equal "exit status of the supervisor's report" 0 "$(cat "$E2E_DIR/report.status")"
cmp -s "$E2E_DIR/modes.before" "$E2E_DIR/modes.after" ||
  e2e_fail "the terminal modes were not given back: $(cat "$E2E_DIR/modes.before") became $(cat "$E2E_DIR/modes.after")"
grep -qF "HIV-1/2 antibody" "$E2E_DIR/supervisor.txt" ||
  e2e_fail "the supervisor does not see the confidential result: $(cat "$E2E_DIR/report.err")"
[ "$(stat -c %a "$E2E_DIR/supervisor.txt")" = 600 ] || e2e_fail "the report file may be read by others"
! grep -qF "$E2E_DEMO_PASSWORD" "$E2E_DIR/report.err" || e2e_fail "the password is in the messages"
echo "PASS"
