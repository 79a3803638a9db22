#!/usr/bin/env bash
# The manual pages of the window, mx12ctl and the simulator, written by hand,
# keep up with their programs: every option and every command the program's
# --help names is in its page as the reader sees it, and groff formats the page
# without a warning.
#
# Usage: man_pages.sh PROGRAM PAGE [PROGRAM PAGE]...   (PAGE may be gzipped)
set -euo pipefail
[ $# -gt 0 ] && [ $(($# % 2)) -eq 0 ] || { echo "usage: man_pages.sh PROGRAM PAGE..."; exit 2; }

status=0
while [ $# -gt 0 ]; do
    program=$1 page=$2
    shift 2
    source=$(gzip -dcf "$page")
    warnings=$(groff -man -ww -z <<< "$source" 2>&1) || true
    if [ -n "$warnings" ]; then
        echo "FAIL: groff warns about $page: $warnings"
        status=1
    fi
    # Plain text as man shows it, a minus as "-", no emphasis.
    text=$(groff -man -Tascii -P-cbou <<< "$source" 2>/dev/null)
    options=$("$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    [ -n "$options" ] || { echo "FAIL: $program --help names no option"; status=1; }
    for option in $options; do
        if ! grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<< "$text"; then
            echo "FAIL: $page lacks $option, which $program --help names"
            status=1
        fi
    done
    # Commands: the words that start a two-space indented line of --help
    # ("teach | reset | refresh" names three).
    commands=$("$program" --help | grep -oE '^  [a-z]+( \| [a-z]+)*' | tr -d '|' || true)
    for command in $commands; do
        if ! grep -qE -- "(^|[^a-z-])$command([^a-z-]|\$)" <<< "$text"; then
            echo "FAIL: $page lacks the command $command, which $program --help names"
            status=1
        fi
    done
    [ "$status" -ne 0 ] || echo "ok: $page has every option of $program --help ($(echo $options))${commands:+ and every command ($(echo $commands))}"
done
exit "$status"
