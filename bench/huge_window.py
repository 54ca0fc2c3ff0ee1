#!/usr/bin/env python3
"""mrvgen on a pty that claims a window of COLUMNS x ROWS: its peak memory
(VmHWM) and how long an ending signal takes to end it.

    bench/huge_window.py [--mrvgen build/mrvgen] [--size 40000x40000]
                         [--signal-at 3.0] [--signal HUP] [--stall]

The pty is read as a terminal reads it (unless --stall, which reads
nothing, as a terminal that has stopped reading). After --signal-at seconds
the signal is sent; the time until the process has ended is printed, with
the peak resident memory, the bytes the terminal got, and what came after
the program's last write to the terminal (the leave sequence, or not).
"""
import argparse
import fcntl
import os
import select
import signal
import struct
import tempfile
import termios
import time


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mrvgen", default="build/mrvgen")
    p.add_argument("--size", default="40000x40000")
    p.add_argument("--signal-at", type=float, default=3.0)
    p.add_argument("--signal", default="HUP")
    p.add_argument("--stall", action="store_true")
    p.add_argument("args", nargs="*", help="more arguments for mrvgen")
    a = p.parse_args()
    columns, rows = (int(n) for n in a.size.split("x"))
    mrvgen = os.path.abspath(a.mrvgen)
    work = tempfile.mkdtemp(prefix="mrv_huge_")

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.chdir(work)
        env = {"TERM": "xterm-256color", "PATH": "/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0"}
        os.execve(mrvgen, [mrvgen] + a.args, env)
    os.close(slave)

    got = bytearray()
    peak = 0
    start = time.monotonic()
    sent_at = None
    ended_at = None
    status = None
    while True:
        now = time.monotonic()
        peak = max(peak, peak_kib(pid))
        if sent_at is None and now - start >= a.signal_at:
            os.kill(pid, getattr(signal, "SIG" + a.signal))
            sent_at = time.monotonic()
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            ended_at = time.monotonic()
            status = st
            break
        if now - start > a.signal_at + 60:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            print("did not end within 60 s of the signal")
            break
        if not a.stall:
            r, _, _ = select.select([master], [], [], 0.002)
            if r:
                try:
                    got += os.read(master, 1 << 20)
                except OSError:
                    pass
        else:
            time.sleep(0.002)
    # What is still queued for the terminal, and everything once it reads.
    while True:
        r, _, _ = select.select([master], [], [], 0.2)
        if not r:
            break
        try:
            chunk = os.read(master, 1 << 20)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    last_enter = got.rfind(b"\x1b[?1049h")
    last_leave = got.rfind(b"\x1b[?1049l")
    print(f"size {columns} x {rows}: peak {peak / 1024:.1f} MiB, terminal got {len(got)} bytes")
    if ended_at is not None and sent_at is not None:
        code = os.waitstatus_to_exitcode(status)
        print(f"SIG{a.signal} at {sent_at - start:.2f} s: ended {1000 * (ended_at - sent_at):.1f} ms later, status {code}")
    print("left the alternate screen" if last_leave > last_enter else "still in the alternate screen")
    print("output ends with", repr(bytes(got[-60:])))


if __name__ == "__main__":
    main()
