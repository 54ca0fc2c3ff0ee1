#!/bin/sh
# CI, as root on a fresh machine once the packages are built: the sysop's
# two commands for real. The packages installed, `mrvgen-host open --web
# localhost` (a self-signed certificate) opens the door, a second open
# changes nothing, `status` finds it healthy, an ssh caller and a browser
# caller each save a form (tests/host/callers.mjs), the web server comes
# back after a crash, and `close` and a purge leave no account, snippet,
# unit or process of the door behind, and keep the spools' applications.
set -eu
cd "$(dirname "$0")/../.."
begun=$(date +%s)
accounts="apply apply-web morvenda-web"
made="/etc/ssh/sshd_config.d/morvenda.conf /etc/ssh/sshd_config.d/morvenda-web.conf
/etc/security/limits.d/morvenda.conf /etc/nginx/sites-available/mrvgen-host /etc/nginx/sites-enabled/mrvgen-host
/etc/systemd/system/morvenda-web.service /etc/morvenda-web /etc/mrvgen-host /run/mrvgen-host"

# What open set up: the accounts, and each file's owner, mode, time and contents.
state() {
    for a in $accounts; do getent passwd "$a"; getent shadow "$a" | cut -d: -f1-2; getent group "$a"; done
    for f in $made /var/spool/morvenda /var/spool/morvenda-web; do
        [ -e "$f" ] || continue
        find "$f" -exec stat -c '%n %U:%G %a %Y' {} + | sort
        find "$f" -type f -exec sha256sum {} + | sort
    done
}

apt-get install -y ./build-package/mrvgen_*.deb ./build-package/mrvgen-host_*.deb
host_files=$(mktemp)
dpkg -L mrvgen-host > "$host_files"

mrvgen-host open --web localhost
state > /tmp/open-once
mrvgen-host open --web localhost
state > /tmp/open-twice
diff /tmp/open-once /tmp/open-twice || { echo "a second open changed the above" >&2; exit 1; }
mrvgen-host status

MRVGEN=/usr/bin/mrvgen node tests/host/callers.mjs

# Without systemd the web server is supervised: killed, it is started again.
if [ ! -d /run/systemd/system ]; then
    server=$(pgrep -P "$(cat /run/mrvgen-host/web.pid)")
    kill -KILL "$server"
    for _ in $(seq 100); do
        again=$(pgrep -P "$(cat /run/mrvgen-host/web.pid)" || true)
        [ -n "$again" ] && [ "$again" != "$server" ] && mrvgen-host status >/dev/null && break
        sleep 0.2
    done
    mrvgen-host status >/dev/null || { mrvgen-host status; echo "the web server did not come back" >&2; exit 1; }
    echo "the web server was killed and came back"
fi

uids=$(for a in $accounts; do id -u "$a"; done)
mrvgen-host close
apt-get remove -y --purge mrvgen-host mrvgen

left=0
for a in $accounts; do
    if getent passwd "$a" >/dev/null || getent group "$a" >/dev/null; then echo "left behind: the account $a" >&2; left=1; fi
done
for f in $made; do
    if [ -e "$f" ] || [ -L "$f" ]; then echo "left behind: $f" >&2; left=1; fi
done
for uid in $uids; do
    if pgrep -U "$uid" >/dev/null; then echo "left behind: processes of uid $uid: $(pgrep -a -U "$uid")" >&2; left=1; fi
done
if pgrep -f /usr/lib/mrvgen-host/ >/dev/null; then echo "left behind: $(pgrep -a -f /usr/lib/mrvgen-host/)" >&2; left=1; fi
while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then echo "left behind: $path" >&2; left=1; fi
done < "$host_files"
rm -f "$host_files"
# The applications are data: both spools are kept, with what was saved.
for spool in /var/spool/morvenda /var/spool/morvenda-web; do
    if [ -z "$(find "$spool" -name 'mrv_*.app' 2>/dev/null)" ]; then echo "$spool lost its applications" >&2; left=1; fi
    if [ -n "$(find "$spool" ! -user root 2>/dev/null)" ]; then echo "$spool holds files of a removed account" >&2; left=1; fi
done
[ "$left" = 0 ] || exit 1
echo "mrvgen-host: installed, opened twice, two callers, closed and purged in $(($(date +%s) - begun)) s"
