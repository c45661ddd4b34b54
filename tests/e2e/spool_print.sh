#!/usr/bin/env bash
# Printing from the station: a report run to a printer site is queued, `zelko spool run --once`
# hands its PDF to lp (a stand-in script that records what it was given) with the site's queue
# and the title, the PDF opens with the report's text, a printer that fails is tried again and
# then the job fails with lp's message and the station's status line counts it as not delivered
# until `zelko spool retry` queues it again and it is printed, two runners started together
# deliver each job once, and `zelko spool purge` removes the finished jobs.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
e2e_init_demo
command -v pdftotext >/dev/null || e2e_fail "pdftotext (poppler-utils) is not installed"

calls="$E2E_DIR/calls"
mkdir -p "$E2E_DIR/bin" "$calls"
cat >"$E2E_DIR/bin/lp" <<SCRIPT
#!/bin/sh
if [ -e "$E2E_DIR/lp-fails" ]; then
  echo "lp: Error - The printer or class does not exist." >&2
  exit 1
fi
call=\$(mktemp "$calls/lp.XXXXXX")
for a in "\$@"; do printf '%s\n' "\$a" >>"\$call"; last=\$a; done
cp "\$last" "\$call.pdf"
SCRIPT
chmod +x "$E2E_DIR/bin/lp"

# The installation prints with the stand-in, tries twice, and waits a second between tries.
toml="$E2E_LAB/zelko.toml"
sed -i \
  -e "s|^print_command = .*|print_command = [\"$E2E_DIR/bin/lp\", \"-d\", \"{queue}\", \"-t\", \"{title}\", \"--\", \"{file}\"]|" \
  -e "s|^max_attempts = .*|max_attempts = 2|" \
  -e "s|^retry_seconds = .*|retry_seconds = 1|" "$toml"
grep -qF "$E2E_DIR/bin/lp" "$toml" || e2e_fail "zelko.toml has no print_command line to point at the stand-in"

spool() { "$ZELKO" spool "$@" --install "$E2E_LAB"; }
recorded() { find "$calls" -name 'lp.*' ! -name '*.pdf' | sort; }
# wait_jobs N: until the queue holds N jobs.
wait_jobs() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while [ "$(spool list | grep -c 'Abnormal Results Report' || true)" -lt "$1" ]; do
    [ $SECONDS -lt $deadline ] || e2e_fail "the queue did not reach $1 jobs: $(spool list)"
    sleep 0.2
  done
}

# The station: the printer command (F5), the Main Lab Printer, the run command (F2).
e2e_start_station
e2e_sign_on
e2e_wait_for "Destination"
e2e_settle
e2e_keys F5
e2e_wait_for "Main Lab Printer"
e2e_settle
# The list offers the printers by name (the stored default, Screen, is no printer).
e2e_row 3 | grep -qF "Emergency Printer" || e2e_fail "the list does not start with the printers"
e2e_keys Down Enter
e2e_wait_gone "ESC to exit"
e2e_screen | grep -qE "Destination +Main Lab Printer" ||
  e2e_fail "the Main Lab Printer is not the destination"
e2e_keys F2
e2e_wait_for "Report queued for the printer or FAX"
wait_jobs 1

# Delivery.
out=$(spool run --once)
echo "$out" | grep -qF 'job 1 done: printed on queue mainlab of site "Main Lab Printer"' ||
  e2e_fail "spool run did not print job 1: $out"
[ "$(recorded | wc -l)" -eq 1 ] || e2e_fail "lp was not called once: $(recorded)"
call=$(recorded)
args=$(head -5 "$call" | tr '\n' '|')
e2e_assert_equal "lp's arguments" "-d|mainlab|-t|Abnormal Results Report|--|" "$args"
pdf_text=$(pdftotext -layout "$call.pdf" - 2>/dev/null) || e2e_fail "the PDF lp received does not open"
echo "$pdf_text" | grep -qF "Abnormal Results Report for" || e2e_fail "the PDF lacks the report's title"
echo "$pdf_text" | grep -qF "Patient Name" || e2e_fail "the PDF lacks the column heading"
spool list | grep -E '^ *1 +done +1 ' >/dev/null || e2e_fail "job 1 is not listed done: $(spool list)"

# A failing printer: tried again after a second, then failed with lp's message.
touch "$E2E_DIR/lp-fails"
e2e_keys F2
wait_jobs 2
out=$(spool run --once)
echo "$out" | grep -qF "job 2 tried again in 1 s: attempt 1 of 2 failed: lp exited with status 1: lp: Error - The printer or class does not exist." ||
  e2e_fail "job 2 was not tried again: $out"
sleep 2
out=$(spool run --once)
echo "$out" | grep -qF "job 2 failed: all 2 attempts failed" || e2e_fail "job 2 did not fail: $out"
spool list --state failed | grep -qF "The printer or class does not exist." ||
  e2e_fail "the failed job's reason is not listed: $(spool list)"
# The station says so on its status line once it next waits for a key.
e2e_keys Home
e2e_wait_for "1 report not delivered"
e2e_row 0 | grep -qE "1 report not delivered +Tech: " || e2e_fail "the status line: $(e2e_row 0)"
rm "$E2E_DIR/lp-fails"
out=$(spool retry 2)
e2e_assert_equal "spool retry" "Job 2 is queued again; a spool runner delivers it next." "$out"

# Two more reports, then two runners at once: jobs 2, 3 and 4 are each printed once.
e2e_keys F2
wait_jobs 3
e2e_keys F2
wait_jobs 4
spool run --once --name first >"$E2E_DIR/first.out" &
first=$!
spool run --once --name second >"$E2E_DIR/second.out" &
second=$!
wait $first || e2e_fail "the first runner failed"
wait $second || e2e_fail "the second runner failed"
[ "$(recorded | wc -l)" -eq 4 ] || e2e_fail "lp was not called 4 times in all: $(recorded)"
[ "$(spool list --state done | grep -c 'Abnormal Results Report')" -eq 4 ] ||
  e2e_fail "not every job is done: $(spool list)"
e2e_keys Home
e2e_wait_gone "not delivered"

# Purging the finished jobs before tomorrow empties the queue and removes the report files.
tomorrow=$(date -d tomorrow +%m/%d/%Y)
out=$(spool purge --before "$tomorrow")
echo "$out" | grep -qF "Removed 4 finished jobs and 4 report files" || e2e_fail "purge: $out"
e2e_assert_equal "the queue after purging" "No spool jobs." "$(spool list)"

# Leaving: the menu bar's sign-off, then ESC on the sign-on screen.
e2e_menu_sign_off
e2e_wait_for "Sign-on name"
e2e_keys Escape
e2e_wait_station_ended
e2e_assert_equal "the station's exit status" "0" "$E2E_STATUS"
echo "ok: printing from the station through the spool runner"
