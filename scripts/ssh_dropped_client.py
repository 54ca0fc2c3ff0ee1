#!/usr/bin/env python3
# How long after a caller's ssh client stops answering its call ends: a
# throwaway sshd on a loopback port with the shipped snippet (for the user
# running this, this build's mrvgen, a spool of its own), one ssh client on
# a pseudo-terminal that is stopped (SIGSTOP) once the menu is up, and the
# time until the call's mrvgen has gone. A measured run, a minute or more:
#
#   scripts/ssh_dropped_client.py [--interval N --count-max N] [--mrvgen build/mrvgen]
#
# ClientAliveInterval and ClientAliveCountMax are the snippet's unless given.
import argparse, os, pathlib, pty, re, select, shutil, signal, socket, subprocess, sys, tempfile, time

source = pathlib.Path(__file__).resolve().parent.parent
parser = argparse.ArgumentParser()
parser.add_argument("--interval", type=int)
parser.add_argument("--count-max", type=int)
parser.add_argument("--mrvgen", default=str(source / "build/mrvgen"))
args = parser.parse_args()

work = pathlib.Path(tempfile.mkdtemp(prefix="mrv-dropped-"))
try:
    for key in ("host_key", "caller_key"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(work / key)], check=True)
    shutil.copy(work / "caller_key.pub", work / "authorized_keys")
    (work / "spool").mkdir()
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    user = subprocess.run(["id", "-un"], capture_output=True, text=True, check=True).stdout.strip()
    snippet = (source / "contrib/sshd_config.d/morvenda.conf").read_text()
    snippet = snippet.replace("Match User apply", f"Match User {user}").replace("/usr/bin/mrvgen", args.mrvgen)
    snippet = snippet.replace("/var/spool/morvenda", str(work / "spool"))
    if args.interval is not None:
        snippet = re.sub(r"ClientAliveInterval \d+", f"ClientAliveInterval {args.interval}", snippet)
    if args.count_max is not None:
        snippet = re.sub(r"ClientAliveCountMax \d+", f"ClientAliveCountMax {args.count_max}", snippet)
    interval = re.search(r"ClientAliveInterval (\d+)", snippet)[1]
    count = re.search(r"ClientAliveCountMax (\d+)", snippet)[1]
    (work / "sshd_config").write_text(
        f"Port {port}\nListenAddress 127.0.0.1\nHostKey {work}/host_key\nPidFile {work}/sshd.pid\n"
        f"AuthorizedKeysFile {work}/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
        f"PermitRootLogin prohibit-password\nLogLevel ERROR\n{snippet}")
    if os.getuid() == 0:
        os.makedirs("/run/sshd", exist_ok=True)
    sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", str(work / "sshd_config")], stderr=subprocess.DEVNULL)
    time.sleep(1)
    pid, master = pty.fork()
    if pid == 0:
        os.execvp("ssh", ["ssh", "-tt", "-p", str(port), "-i", str(work / "caller_key"), "-o", "StrictHostKeyChecking=no",
                          "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", f"{user}@127.0.0.1"])
    seen, until = b"", time.time() + 20
    while time.time() < until and b"quit to dos" not in seen:
        if select.select([master], [], [], 0.2)[0]:
            seen += os.read(master, 65536)
    found = subprocess.run(["pgrep", "-f", str(work / "spool")], capture_output=True, text=True).stdout.split()
    if b"quit to dos" not in seen or not found:
        sys.exit("the call did not come up")
    call = int(found[0])
    os.kill(pid, signal.SIGSTOP)
    stopped = time.time()
    while time.time() - stopped < 900:
        try:
            os.kill(call, 0)
        except ProcessLookupError:
            break
        time.sleep(0.25)
    print(f"ClientAliveInterval {interval}, ClientAliveCountMax {count}: "
          f"the call ended {time.time() - stopped:.1f} s after its client stopped answering")
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    sshd.terminate()
    sshd.wait()
finally:
    shutil.rmtree(work, ignore_errors=True)
