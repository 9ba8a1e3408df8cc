#!/usr/bin/env bash
# scripts/setup's ways through root, sudo and a terminal, run with a PATH that
# holds only stand-ins for id, dpkg-query, sudo, apt-get and debconf: each
# stand-in records its call and installs nothing. A run without a terminal is
# started in a new session (setsid), one with a terminal under script(1).
#
# Usage: setup_test.sh <path to scripts/setup>
set -uo pipefail
setup="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-setup-test-XXXXXX")"
trap 'rm -rf "$work"' EXIT

tools="$work/tools"
mkdir "$tools"
for tool in bash env grep; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done
stand_in() {
    printf '#!/bin/sh\n%s\n' "$2" > "$tools/$1"
    chmod +x "$tools/$1"
}
stand_in id '[ "$1" = -u ] && echo "$FAKE_UID"'
stand_in dpkg-query '[ "$FAKE_INSTALLED" = all ] && printf "install ok installed"; exit 0'
stand_in apt-get 'echo "apt-get $*" >> "$CALLS"'
stand_in debconf-set-selections 'echo "debconf-set-selections" >> "$CALLS"'
# sudo -n true succeeds only where sudo needs no password; anything else is recorded.
stand_in sudo-stand-in 'echo "sudo $*" >> "$CALLS"; [ "$1" = -n ] && { [ "$FAKE_SUDO" = password-free ]; exit; }; exit 0'

failures=0
skipped=0
# name | uid | sudo | packages | terminal | exit | a line it prints ("" none) | a call it makes | a call it never makes
cases=(
    "root installs without sudo|0|none|missing|no|0||apt-get install -y|sudo"
    "nothing to install does nothing|1000|password|all|no|0|||sudo"
    "a user without sudo is told to run as root|1000|none|missing|no|2|sudo is not installed||apt-get"
    "a user whose sudo needs a password, without a terminal, is told the two ways on|1000|password|missing|no|2|run 'bash scripts/setup' once in a terminal, or run it as root|sudo -n true|apt-get"
    "a user with password-free sudo installs without a terminal|1000|password-free|missing|no|0||sudo env DEBIAN_FRONTEND=noninteractive apt-get install|"
    "a user whose sudo needs a password installs from a terminal|1000|password|missing|yes|0||sudo env DEBIAN_FRONTEND=noninteractive apt-get install|"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name uid sudo installed terminal want_exit want_line want_call no_call <<< "$row"
    rm -f "$tools/sudo" "$work/calls" "$work/output"
    [ "$sudo" != none ] && ln -s "$tools/sudo-stand-in" "$tools/sudo"
    run=(env -i "PATH=$tools" "CALLS=$work/calls" "FAKE_UID=$uid" "FAKE_SUDO=$sudo"
         "FAKE_INSTALLED=$installed" "$(command -v bash)" "$setup")
    if [ "$terminal" = yes ]; then
        if ! command -v script >/dev/null; then
            # A case left out is said by the exit status (ctest lists the test as skipped);
            # under scripts/test (VELMORA_SETUP_DONE=1) it fails, as nothing may hide there.
            if [ "${VELMORA_SETUP_DONE:-}" = 1 ]; then
                failures=$((failures + 1))
                echo "FAILED: $name (script(1) is not installed)"
            else
                skipped=$((skipped + 1))
                echo "skipped: $name (script(1) is not installed)"
            fi
            continue
        fi
        printf -v line '%q ' "${run[@]}"
        script -qec "$line" /dev/null > "$work/output" 2>&1 < /dev/null
    else
        setsid -w "${run[@]}" > "$work/output" 2>&1 < /dev/null
    fi
    got_exit=$?
    touch "$work/calls"
    problems=()
    [ "$got_exit" = "$want_exit" ] || problems+=("exit status $got_exit, expected $want_exit")
    if [ -n "$want_line" ] && ! grep -qF -- "$want_line" "$work/output"; then
        problems+=("no line with: $want_line")
    fi
    if [ -n "$want_call" ] && ! grep -qF -- "$want_call" "$work/calls"; then
        problems+=("no call of: $want_call")
    fi
    if [ -n "$no_call" ] && grep -qF -- "$no_call" "$work/calls"; then
        problems+=("it called: $no_call")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok: $name"
    else
        failures=$((failures + 1))
        echo "FAILED: $name"
        printf '  %s\n' "${problems[@]}"
        echo "  output:"; sed 's/^/    /' "$work/output"
        echo "  calls:"; sed 's/^/    /' "$work/calls"
    fi
done
[ "$failures" -gt 0 ] && exit 1
[ "$skipped" -gt 0 ] && exit 77
exit 0
