#!/usr/bin/env bash
# The tracking host's promise for the export (whatever an experiment file may ask for is calculated and
# exported within 2 GB and a minute, each step a user takes), on the heaviest experiments for it:
#   table    the heaviest table: one track of 100 s cut into 100,000 bins (a sample in each) and a distance
#            to 32 points with all six statistics, 19.2 million values;
#   turns    the heaviest calculation of one kind of value: one track of 5,000,000 samples and 40 turn angles,
#            200 million sample values (as many as an experiment may ask for);
#   points   the heaviest calculation of values that all differ: the same track and a distance to 40 points.
# Each form (delimited text and spreadsheet, each as laid out and with rows and columns swapped) is exported
# in a run of its own (`tracking-host run ... command 33051`, which opens, calculates and exports), and, to
# compare, the experiment is opened alone and calculated alone. Prints for each run the load average before
# it, its peak resident memory and wall time (/usr/bin/time -v), the file's size, and whether it kept within
# 2 GB and a minute.
#
#   bench/export-heaviest.sh [TRACKING_HOST [EXPERIMENT...]]
#       (default build/release/bin/tracking-host; experiments table, turns and points)
set -euo pipefail
host=${1:-build/release/bin/tracking-host}
[ $# -eq 0 ] || shift
experiments=("$@")
[ ${#experiments[@]} -gt 0 ] || experiments=(table turns points)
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
}' > "$work/table.exp"

# One track of 5,000,000 samples (a second apart, in a file within the reader's 64 MiB) and the parameters
# that the awk program given prints.
long_track() {
    awk 'BEGIN {
        print "experiment \"Long\"\ntrial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1"
        for (i = 0; i < 5000000; i++) {
            if (i % 60 == 0) printf "%s", (i ? "\nsamples" : "samples")
            printf " %d %d %d", i, i % 7, i % 5
        }
        print "\ninput-profile 1 \"Raw\"\ndata-profile 1 \"D\"\nresult 1 \"R\"\nparameter-profile 1 \"P\""
    }'
    awk "BEGIN { $1 }"
    echo "current input 1 data 1 parameter 1"
}
long_track 'for (p = 0; p < 40; p++) printf "parameter %d turn-angle \"A%d\" statistics total,mean,sd,min,max,count\n", p, p' \
    > "$work/turns.exp"
long_track 'printf "parameter 0 distance-to-point \"To\" statistics total,mean,sd,min,max,count"
    for (p = 0; p < 40; p++) printf " point \"P%d\" %d %d", p, p, 40 - p
    print ""' > "$work/points.exp"

printf '%-30s %-20s %12s %10s %14s %s\n' run "load (1, 5, 15 min)" peak_kb wall file_bytes within
run() {
    local experiment=$1 name=$2
    shift 2
    rm -rf "$work/out" && mkdir "$work/out"
    local load
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    /usr/bin/time -v "$host" run --experiment "$work/$experiment.exp" --export-directory "$work/out" "$@" \
        > "$work/run.out" 2> "$work/time.txt" || { echo "$experiment $name: the run failed"; tail -3 "$work/time.txt"; exit 1; }
    local peak wall seconds bytes
    peak=$(awk '/Maximum resident set size/ { print $6 }' "$work/time.txt")
    wall=$(awk '/Elapsed \(wall clock\)/ { print $8 }' "$work/time.txt")
    seconds=$(awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<< "$wall")
    bytes=$( (cat "$work"/out/* 2>/dev/null || true) | wc -c)
    local within="2 GB: $([ "$peak" -le 2097152 ] && echo yes || echo no), a minute: $(awk -v s="$seconds" 'BEGIN { print (s <= 60 ? "yes" : "no") }')"
    printf '%-30s %-20s %12s %10s %14s %s\n' "$experiment $name" "$load" "$peak" "$wall" "$bytes" "$within"
}
for experiment in "${experiments[@]}"; do
    [ -f "$work/$experiment.exp" ] || { echo "no experiment $experiment (table, turns, points)"; exit 2; }
    run "$experiment" "open"
    run "$experiment" "calculate" calculate
    run "$experiment" "text" --script '14020=select 14028 0;untick 14023;ok' command 33051
    run "$experiment" "text swapped" --script '14020=select 14028 0;tick 14023;ok' command 33051
    run "$experiment" "spreadsheet" --script '14020=select 14028 1;untick 14023;ok' command 33051
    run "$experiment" "spreadsheet swapped" --script '14020=select 14028 1;tick 14023;ok' command 33051
done
