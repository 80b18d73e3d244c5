# Requested against actual round lengths over the game; `data` and `out` are
# given on the command line.
set terminal pngcairo size 1000,720 font "sans,10"
set output out
set multiplot layout 2,1 title "Rounds of a 300-round game on the real clock"
set grid
set key top right
set xrange [1:300]
set ylabel "round length, ms"
plot data using 1:2 with lines lw 2 lc rgb "#999999" title "requested (sum of the delays)", \
     data using 1:3 with points pt 7 ps 0.4 lc rgb "#1f77b4" title "actual, 1×", \
     data using 1:4 with points pt 7 ps 0.4 lc rgb "#d62728" title "actual, 2×"
set xlabel "round"
set ylabel "actual − requested, µs"
set yrange [0:*]
plot data using 1:(($3-$2)*1000) with linespoints pt 7 ps 0.4 lc rgb "#1f77b4" title "1×", \
     data using 1:(($4-$2)*1000) with linespoints pt 7 ps 0.4 lc rgb "#d62728" title "2×"
unset multiplot
