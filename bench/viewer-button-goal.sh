#!/usr/bin/env bash
# The 8,000-button goal of viewer_bench: the viewer page of 8,000 transition buttons, measured standalone
# (BM_ViewerPageButtons/Components:8000 in a program run of its own), costs at most 1.5 x the page of 8,000 tables
# (BM_ViewerPagePlain/Components:8000, in a run of its own) per character of page, in CPU time. Runs the pair RUNS
# times (default 5), one after the other, and prints for each pair the load average before it, both pages' CPU
# time and length, the ratio per page and per character; the goal is met only when it is met in every pair.
#
#   bench/viewer-button-goal.sh [VIEWER_BENCH [RUNS]]     (default build/release/bin/viewer_bench, 5)
set -euo pipefail
bench=${1:-build/release/bin/viewer_bench}
runs=${2:-5}
goal=1.5

# "<cpu ms> <page chars>" of one benchmark at 8,000 components, in a program run of its own.
measure() {
    "$bench" --benchmark_filter="^$1/Components:8000\$" --benchmark_format=csv 2>/dev/null |
        awk -F, -v name="$1/Components:8000" '
            { gsub(/"/, "") }
            $1 == "name" { for (i = 1; i <= NF; i++) column[$i] = i; next }
            $1 == name && column["cpu_time"] && column["page_chars"] {
                if ($column["time_unit"] != "ms") { print "unexpected unit " $column["time_unit"] > "/dev/stderr"; exit 1 }
                printf "%s %.0f\n", $column["cpu_time"], $column["page_chars"]; found = 1 }
            END { if (!found) exit 1 }'
}

met=0
printf '%-4s %-28s %12s %12s %12s %12s %9s %9s\n' run "load (1, 5, 15 min)" buttons_ms buttons_chars tables_ms \
    tables_chars x_page x_char
for ((run = 1; run <= runs; run++)); do
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    read -r buttons_ms buttons_chars < <(measure BM_ViewerPageButtons) || { echo "BM_ViewerPageButtons failed" >&2; exit 1; }
    read -r tables_ms tables_chars < <(measure BM_ViewerPagePlain) || { echo "BM_ViewerPagePlain failed" >&2; exit 1; }
    read -r x_page x_char within < <(awk -v b="$buttons_ms" -v bc="$buttons_chars" -v t="$tables_ms" \
        -v tc="$tables_chars" -v goal="$goal" 'BEGIN {
            per_char = (b / bc) / (t / tc); printf "%.2f %.2f %d\n", b / t, per_char, per_char <= goal }')
    met=$((met + within))
    printf '%-4s %-28s %12s %12s %12s %12s %9s %9s\n' "$run" "$load" "$buttons_ms" "$buttons_chars" "$tables_ms" \
        "$tables_chars" "$x_page" "$x_char"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if ((met == runs)); then
    echo "goal (at most ${goal} x the tables per character): met in all ${runs} runs"
else
    echo "goal (at most ${goal} x the tables per character): not met (met in ${met} of ${runs} runs)"
fi
