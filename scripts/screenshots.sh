#!/bin/sh
# Regenerates the README's pictures from script runs of the program itself,
# and mrvread's pictures of one application of each kind.
# Usage: scripts/screenshots.sh [path/to/mrvgen]   (default build/mrvgen;
# mrvread is taken from beside it)
set -eu
mrvgen=$(realpath "${1:-build/mrvgen}")
mrvread=$(dirname "$mrvgen")/mrvread
out=$(realpath docs)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

shot() {  # name, key bytes (printf format), extra options
    printf "$2" > keys
    "$mrvgen" --keys keys --screenshot "$out/$1.png" ${3:-} || [ $? -eq 3 ]
}

shot title '' '--stop-at 1300'
shot menu '\0P\0P'
shot musician '\0P\0P\0P\rkettle drum\rsam rivers\rhalifax, ns\r9025550188sam@example.org\ryynyxm, it\rtracker music for demos and intros;\rI want to work with the group'\''s artists\r'
shot closing '\0H\r'

# mrvread --png on an application of each kind, as filled in by script runs.
apply() {  # key bytes (printf format)
    printf "$1" > keys
    "$mrvgen" --keys keys >/dev/null
}
apply '\rthe copper pot\r90255501004\r28800\rrenegade 1.2\rfrontdoor 2.3\rfastecho 1.4\rynpotluck\rdana cole\rtruro, ns\r9025550101sysop@copperpot.example\rfido 1:234/56, and the group'\''s own echoes\rup since 1994, 2 lines\r\r\0H\r '
apply '\0P\rbitshift\rlee park\rcalgary, ab\r4035550111lee@example.org\ryyynbasic, 6502\rtools and trainers in asm and c\r\rsome demo code to show\r\0H\r '
apply '\0P\0P\rinkwell\rjo tran\rmoncton, nb\r5065550142jo@example.org\rynyrip\rlogos and fonts in ansi and ascii\rI'\''d like to draw for the group'\''s releases\r\r\0H\r '
apply '\0P\0P\0P\rkettle drum\rsam rivers\rhalifax, ns\r9025550188sam@example.org\ryynyxm, it\rtracker music for demos and intros;\rI want to work with the group'\''s artists\r\r\0H\r '
"$mrvread" --png pictures --sort kind mrv_mus.app mrv_art.app mrv_prog.app mrv_net.app >/dev/null
mv pictures/0001-mrv_mus.png "$out/read_musician.png"
mv pictures/0002-mrv_art.png "$out/read_artist.png"
mv pictures/0003-mrv_prog.png "$out/read_programmer.png"
mv pictures/0004-mrv_net.png "$out/read_network.png"
