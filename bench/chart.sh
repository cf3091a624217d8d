#!/usr/bin/env bash
# chart.sh — draws the two charts of bench/RESULTS.md from its own figures:
# archive size against compression speed (bench/compression.svg) and against
# extraction speed (bench/extraction.svg), one labelled point per program and
# setting, nuvok's in their own colour. The figures are the table between the
# markers "<!-- chart-data -->" and "<!-- /chart-data -->" of RESULTS.md
# (label | archive bytes | compress KB/s | extract KB/s | where the label
# goes on each chart: right, left, above or below); the input's size is
# the "(N bytes" of its description there.
#
# Usage: bench/chart.sh [--png]     (--png: also PNG files beside the SVGs)
# Needs gnuplot (Debian package gnuplot-nox).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
results=$here/RESULTS.md
png=0
[ "${1:-}" = --png ] && png=1
command -v gnuplot >/dev/null || { echo "chart.sh: gnuplot is needed (apt-get install gnuplot-nox)" >&2; exit 2; }

input=$(grep -o 'prose-brown-fiction.txt of the corpus ([0-9,]* bytes' "$results" | head -n 1 | grep -o '[0-9,]* bytes' | tr -d ', bytes')
[ -n "$input" ] || { echo "chart.sh: the input's size is not in $results" >&2; exit 1; }

data=$(mktemp)
trap 'rm -f "$data"' EXIT
# label<TAB>size in % of the input<TAB>compress KB/s<TAB>extract KB/s<TAB>1 for nuvok<TAB>label place
# on the compression chart<TAB>on the extraction chart (0 right, 1 left, 2 above, 3 below)
awk -F'|' -v input="$input" '
  function place(word) { return word == "left" ? 1 : word == "above" ? 2 : word == "below" ? 3 : 0 }
  /<!-- chart-data -->/ { inside = 1; next }
  /<!-- \/chart-data -->/ { inside = 0 }
  inside && $3 ~ /[0-9]/ {
    label = $2; gsub(/^ +| +$/, "", label)
    split($6, at, "/"); gsub(/ /, "", at[1]); gsub(/ /, "", at[2])
    printf "\"%s\"\t%.3f\t%s\t%s\t%d\t%d\t%d\n", label, 100 * $3 / input, $4 + 0, $5 + 0, label ~ /^nuvok/,
           place(at[1]), place(at[2])
  }' "$results" > "$data"
[ -s "$data" ] || { echo "chart.sh: no chart data in $results" >&2; exit 1; }

draw() {  # terminal, output, column of the speed, column of the label places, axis title
  gnuplot <<GNUPLOT
set terminal $1
set output '$2'
set datafile separator "\t"
set logscale x 10
set format x "%.0f"
set xrange [50:400000]
set yrange [19.5:32]
set xlabel "$5 (KB/s of input, log scale)"
set ylabel "archive size (% of the input)"
set title "prose-brown-fiction.txt ($input bytes): lower is smaller, further right is faster"
set grid
set key off
nuvok(v) = (\$5 == 1 ? v : 1/0)
peer(v) = (\$5 == 0 ? v : 1/0)
at(p, v) = (\$$4 == p ? v : 1/0)
red = "#c0392b"
blue = "#2c6fbb"
plot '$data' using $3:(nuvok(\$2)) with points pt 7 ps 1.2 lc rgb red, \
     '' using $3:(peer(\$2)) with points pt 5 ps 1 lc rgb blue, \
     '' using (\$$3 * 1.15):(nuvok(at(0, \$2))):1 with labels left font ",9" tc rgb red, \
     '' using (\$$3 / 1.15):(nuvok(at(1, \$2))):1 with labels right font ",9" tc rgb red, \
     '' using $3:(nuvok(at(2, \$2 + 0.45))):1 with labels center font ",9" tc rgb red, \
     '' using $3:(nuvok(at(3, \$2 - 0.45))):1 with labels center font ",9" tc rgb red, \
     '' using (\$$3 * 1.15):(peer(at(0, \$2))):1 with labels left font ",9" tc rgb blue, \
     '' using (\$$3 / 1.15):(peer(at(1, \$2))):1 with labels right font ",9" tc rgb blue, \
     '' using $3:(peer(at(2, \$2 + 0.45))):1 with labels center font ",9" tc rgb blue, \
     '' using $3:(peer(at(3, \$2 - 0.45))):1 with labels center font ",9" tc rgb blue
GNUPLOT
}

svg='svg size 760,480 dynamic font "sans,11"'
draw "$svg" "$here/compression.svg" 3 6 "compression speed"
draw "$svg" "$here/extraction.svg" 4 7 "extraction speed"
if [ $png = 1 ]; then
  draw 'pngcairo size 760,480 font "sans,10"' "$here/compression.png" 3 6 "compression speed"
  draw 'pngcairo size 760,480 font "sans,10"' "$here/extraction.png" 4 7 "extraction speed"
fi
echo "chart.sh: wrote $here/compression.svg and $here/extraction.svg"
