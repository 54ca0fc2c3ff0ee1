#!/bin/sh
# Regenerates the README's pictures from script runs of the program itself.
# Usage: scripts/screenshots.sh [path/to/mrvgen]   (default build/mrvgen)
set -eu
mrvgen=$(realpath "${1:-build/mrvgen}")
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
