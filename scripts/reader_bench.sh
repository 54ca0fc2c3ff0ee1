#!/bin/sh
# mrvread on a folder of N applications and on a zip of N members (N = 100
# and 10000 by default): wall time, files per second and peak memory, as
# GNU time measures the real program. Usage: scripts/reader_bench.sh [BUILD]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One application of each kind, written by mrvgen from key scripts.
printf '\0P\0P\0P\rzig\rAna Real\rMontreal\r5145550123ana@example.org\rynynxm\rtracker since 1991\r\rbye\r' >mus.keys
printf '\0P\0P\rdrw\rSome One\rHalifax\r9025550000art@x.org\rynyrip\rone\rtwo\rthree\r' >art.keys
printf '\0P\rcoder\rA Person\rCalgary\r4035551234c@d.e\rnyynbasic\rasm\rdemos\rtools\r' >prog.keys
printf '\rthe kettle\r5195550101-5\r28800\rsw 1.0\rfm 2\rGEcho\rynsysop\rReal Name\rGuelph\r5195550199s@b.net\raffils\rnone\r\r' >net.keys
for k in mus art prog net; do "$build/mrvgen" --keys $k.keys >/dev/null 2>&1 || true; done

for n in 100 10000; do
    mkdir "in$n"
    # Each application its own: the number in its first text member, so that
    # none is a duplicate of another.
    perl -e '
        my ($n, $dir) = @ARGV;
        my @kinds = qw(mus art prog net);
        my %bytes;
        for my $k (@kinds) {
            open my $in, "<:raw", "mrv_$k.app" or die; local $/; $bytes{$k} = <$in>;
        }
        for my $i (0 .. $n - 1) {
            my $k = $kinds[$i % 4];
            my $b = $bytes{$k};
            substr($b, 0, 6) = sprintf("%05d\0", $i);
            open my $out, ">:raw", "$dir/mrv_${k}_$i.app" or die; print $out $b;
        }' "$n" "in$n"
    (cd "in$n" && zip -q -0 -r "../in$n.zip" . && zip -q -r "../in${n}d.zip" .)
    for what in "in$n" "in$n.zip" "in${n}d.zip" "--json in$n"; do
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e %M' -o time.txt "$build/mrvread" $what >/dev/null
        read -r seconds kib <time.txt
        start=$(date +%s.%N)
        # shellcheck disable=SC2086
        "$build/mrvread" $what >/dev/null
        end=$(date +%s.%N)
        awk -v n="$n" -v what="$what" -v s="$start" -v e="$end" -v kib="$kib" \
            'BEGIN { t = e - s; printf "%-18s %6d files  %7.3f s  %9.0f files/s  peak %6d KiB\n", what, n, t, n / t, kib }'
    done
done
