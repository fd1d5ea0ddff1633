#!/usr/bin/env bash
# The tracking host's promise for the export, on the heaviest table an experiment file may ask for: one track
# of 100 s cut into 100,000 bins (a sample in each) and a distance to 32 points with all six statistics, 19.2
# million values. Each form (delimited text and spreadsheet, each as laid out and with rows and columns
# swapped) is exported in a run of its own (`tracking-host run ... command 33051`, which opens, calculates and
# exports), and, to compare, the experiment is opened alone and calculated alone. Prints for each run the load
# average before it, its peak resident memory and wall time (/usr/bin/time -v), the file's size, and whether it
# kept within 2 GB and a minute.
#
#   bench/export-heaviest.sh [TRACKING_HOST]     (default build/release/bin/tracking-host)
set -euo pipefail
host=${1:-build/release/bin/tracking-host}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk 'BEGIN {
    print "experiment \"Heaviest\"\ntrial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1 duration 100"
    for (i = 0; i < 100000; i++) {
        if (i % 50 == 0) printf "%s", (i ? "\nsamples" : "samples")
        printf " %.3f %d %d", i * 0.001, (i * 7) % 100, (i * 13) % 100
    }
    print "\ninput-profile 1 \"Raw\"\ndata-profile 1 \"D\"\nresult 1 \"R\" interval 0.001\nparameter-profile 1 \"P\""
    printf "parameter 0 distance-to-point \"To\" statistics total,mean,sd,min,max,count"
    for (p = 0; p < 32; p++) printf " point \"P%d\" %d %d", p, p * 3, 100 - p * 3
    print "\ncurrent input 1 data 1 parameter 1"
}' > "$work/heaviest.exp"

printf '%-22s %-20s %12s %10s %14s %s\n' run "load (1, 5, 15 min)" peak_kb wall file_bytes within
run() {
    local name=$1
    shift
    rm -rf "$work/out" && mkdir "$work/out"
    local load
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    /usr/bin/time -v "$host" run --experiment "$work/heaviest.exp" --export-directory "$work/out" "$@" \
        > "$work/run.out" 2> "$work/time.txt" || { echo "$name: the run failed"; tail -3 "$work/time.txt"; exit 1; }
    local peak wall seconds bytes
    peak=$(awk '/Maximum resident set size/ { print $6 }' "$work/time.txt")
    wall=$(awk '/Elapsed \(wall clock\)/ { print $8 }' "$work/time.txt")
    seconds=$(awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<< "$wall")
    bytes=$( (cat "$work"/out/* 2>/dev/null || true) | wc -c)
    local within="2 GB: $([ "$peak" -le 2097152 ] && echo yes || echo no), a minute: $(awk -v s="$seconds" 'BEGIN { print (s <= 60 ? "yes" : "no") }')"
    printf '%-22s %-20s %12s %10s %14s %s\n' "$name" "$load" "$peak" "$wall" "$bytes" "$within"
}
run "open"
run "calculate" calculate
run "text" --script '14020=select 14028 0;untick 14023;ok' command 33051
run "text swapped" --script '14020=select 14028 0;tick 14023;ok' command 33051
run "spreadsheet" --script '14020=select 14028 1;untick 14023;ok' command 33051
run "spreadsheet swapped" --script '14020=select 14028 1;tick 14023;ok' command 33051
