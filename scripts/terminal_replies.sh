#!/bin/sh
# Records what a real terminal sends back to mrvgen's start-up questions:
# the bytes that tests/terminal_conversation_test.cpp feeds the start-up
# conversation. Prints them as a Python bytes literal.
#
#   scripts/terminal_replies.sh TERMINAL [probes|door]
#
# TERMINAL: tmux, screen, xterm, urxvt, mlterm, st, kitty, alacritty, sakura,
# konsole, qterminal (under a private Xvfb), foot (under a headless sway, as
# the user nobody: sway refuses to run as root), libvterm (the library's own
# answers, built against libvterm-dev). probes: xterm's questions,
# the ones mrvgen asks with --colors palette where 24-bit colour is unknown;
# door: CSI c and CTerm's CSI < 0 c. Keep the questions here the same as
# terminal/talk/probe.cpp and terminal/talk/dialect.h send (the test checks its copy).
set -eu
terminal=$1
which=${2:-probes}
work=$(mktemp -d)
chmod 755 "$work"
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
server=

# In the terminal: raw mode, the questions, every byte that comes back
# within 1.5 s, then the terminal as it was.
cat > "$work/ask.py" <<'EOF'
import os, sys, termios, tty, select, time
questions = {
    "probes": b"\x1b[3H \x1b[2b\x1b[6n\x1b[4H\xe2\x88\x99\x1b[2b\x1b[6n"
              b"\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"
              b"\x1b]11;?\x1b\\"
              + b"".join(b"\x1b]4;%d;?\x1b\\" % n for n in range(16))
              + b"\x1b]4;0;rgb:01/02/03\x1b\\\x1b]4;0;?\x1b\\"
              b"\x1b[c",
    "door": b"\x1b[c\x1b[<0c",
}[sys.argv[1]]
fd = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(fd)
tty.setraw(fd)
got = b""
try:
    os.write(fd, questions)
    end = time.time() + 1.5
    while time.time() < end:
        if select.select([fd], [], [], 0.05)[0]:
            got += os.read(fd, 4096)
finally:
    termios.tcsetattr(fd, termios.TCSANOW, saved)
    os.write(fd, b"\x1b]104\x1b\\\x1b[2J\x1b[H")
with open(sys.argv[2], "w") as f:
    f.write(repr(got) + "\n")
EOF
ask="/usr/bin/python3 $work/ask.py $which $work/replies"

start_x() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    server=$!
    while [ ! -s "$work/display" ]; do sleep 0.1; done
    DISPLAY=:$(cat "$work/display")
    export DISPLAY LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb
}

case $terminal in
tmux)
    tmux -L replies$$ new-session -d -x 80 -y 25 "$ask"
    sleep 2.5
    tmux -L replies$$ kill-server 2>/dev/null || true ;;
screen)
    screen -D -m -S replies$$ $ask ;;
xterm) start_x; timeout 15 xterm -geometry 80x25 -e $ask ;;
urxvt) start_x; timeout 15 urxvt -geometry 80x25 -e $ask ;;
mlterm) start_x; timeout 15 mlterm -g 80x25 -e $ask ;;
st) start_x; timeout 15 st -g 80x25 -e $ask ;;
kitty) start_x; timeout 15 kitty $ask ;;
alacritty) start_x; timeout 15 alacritty -e $ask ;;
sakura) start_x; timeout 15 sakura -e "$ask" ;;
konsole) start_x; timeout 20 konsole --nofork -e $ask ;;
qterminal) start_x; timeout 20 qterminal -e "$ask" ;;
libvterm)
    cat > "$work/vt.c" <<'END'
#include <stdio.h>
#include <string.h>
#include <vterm.h>
static void out(const char *s, size_t len, void *file) { fwrite(s, 1, len, file); }
int main(int argc, char **argv) {
    FILE *file = fopen(argv[2], "wb");
    VTerm *vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, out, file);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    const char *q = strcmp(argv[1], "door") == 0 ? "\x1b[c\x1b[<0c"
        : "\x1b[3H \x1b[2b\x1b[6n\x1b[4H\xe2\x88\x99\x1b[2b\x1b[6n\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"
          "\x1b]11;?\x1b\\"
          "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\"
          "\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
          "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\"
          "\x1b]4;0;rgb:01/02/03\x1b\\\x1b]4;0;?\x1b\\\x1b[c";
    vterm_input_write(vt, q, strlen(q));
    vterm_free(vt);
    return fclose(file);
}
END
    cc -o "$work/vt" "$work/vt.c" -lvterm
    "$work/vt" "$which" "$work/raw"
    /usr/bin/python3 -c 'import sys; print(repr(open(sys.argv[1], "rb").read()))' "$work/raw" > "$work/replies" ;;
foot)
    mkdir -m 700 "$work/run" && chown nobody "$work/run" && chmod 777 "$work"
    echo "exec foot -W 80x25 $ask" > "$work/sway.conf"
    env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/run" WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        timeout 6 setpriv --reuid=nobody --regid=nogroup --clear-groups sway -c "$work/sway.conf" \
        >/dev/null 2>&1 || true ;;
*) echo "unknown terminal: $terminal" >&2; exit 2 ;;
esac >/dev/null 2>&1
cat "$work/replies"
