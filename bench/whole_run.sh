#!/bin/sh
# mrvgen from its start to its end in a real terminal (tmux, 80 x 25,
# 24-bit colour), by two ways: the quit entry, and the musician's form
# filled in and saved, then quit. For each: the processor time of the
# process (user + system), and under callgrind the instructions of the
# whole run, of Host::present (capture and render included) and how many
# frames were presented.
#
#   bench/whole_run.sh [MRVGEN] [OUTDIR]
#
# Needs tmux and valgrind; takes a few minutes. CALLGRIND=0 gives the
# processor times alone.
set -eu
mrvgen=$(realpath "${1:-build/mrvgen}")
out=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$out"
socket="mrv_whole_run_$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT

# Waits up to 120 s for text to show in the pane.
wait_for() {
    i=0
    until tmux -L "$socket" capture-pane -p -t run 2>/dev/null | grep -q "$1"; do
        i=$((i + 1))
        [ "$i" -lt 1200 ] || { echo "whole_run: '$1' never showed" >&2; exit 1; }
        sleep 0.1
    done
}

wait_end() {
    while tmux -L "$socket" has-session -t run 2>/dev/null; do sleep 0.2; done
}

keys() { tmux -L "$socket" send-keys -t run "$@"; }

# The processor time of a child, user and system, in milliseconds.
cat > "$out/cpu.py" <<'EOF'
import resource, subprocess, sys
subprocess.run(sys.argv[1:2])
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[2], "w").write("%.1f\n" % ((r.ru_utime + r.ru_stime) * 1000))
EOF

# Calls of a function in a callgrind file (names are compressed to ids).
calls() {
    awk -v name="$2" '
        index($0, name) && match($0, /^c?fn=\([0-9]+\)/) { id = substr($0, RSTART, RLENGTH); sub(/^c?fn=/, "", id) }
        /^cfn=/ { want = id != "" && index($0, "cfn=" id) == 1 }
        /^calls=/ && want { split($0, f, "[= ]"); n += f[2]; want = 0 }
        END { print n + 0 }' "$1"
}

# One run: $1 the way (quit or form), then the command that starts mrvgen.
run() {
    way=$1
    shift
    dir="$out/$way.dir"
    rm -rf "$dir"
    mkdir -p "$dir"
    tmux -L "$socket" -f /dev/null new-session -d -s run -x 80 -y 25 -c "$dir" \
        "TERM=xterm-256color COLORTERM=truecolor $*"
    wait_for "quit to dos"
    if [ "$way" = form ]; then
        keys Down Down Down Enter
        wait_for "musician application"
        sleep 1
        keys -l handle; keys Enter; keys -l name; keys Enter; keys -l city; keys Enter
        keys -l 5551234567me@example.org; keys Enter; keys -l yyyy; keys Enter; keys Enter
        keys -l hi; keys Enter; keys Enter
        # Saved, and a key ends the notice.
        until [ -s "$dir/mrv_mus.app" ]; do sleep 0.2; done
        sleep 1
        keys Space
        wait_for "quit to dos"
        sleep 1
    fi
    keys Up Enter
    wait_for "press any key"
    sleep 1
    keys Space
    wait_end
}

for way in quit form; do
    # Processor time without valgrind: the process's own, from its parent.
    run "$way" python3 "$out/cpu.py" "$mrvgen" "$out/$way.cpu_ms"
    if [ "${CALLGRIND:-1}" = 0 ]; then
        printf '%s: cpu_ms=%s\n' "$way" "$(cat "$out/$way.cpu_ms")"
        continue
    fi
    run "$way" valgrind --tool=callgrind --callgrind-out-file="$out/$way.callgrind" "$mrvgen"
    total=$(callgrind_annotate "$out/$way.callgrind" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
    present=$(callgrind_annotate --inclusive=yes "$out/$way.callgrind" 2>/dev/null |
        awk '/term::Host::present/ {gsub(",", "", $1); print $1; exit}')
    frames=$(calls "$out/$way.callgrind" "term::Host::present(")
    printf '%s: cpu_ms=%s instructions=%s present_instructions=%s frames=%s\n' \
        "$way" "$(cat "$out/$way.cpu_ms")" "$total" "$present" "$frames"
done
