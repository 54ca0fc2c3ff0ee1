#!/bin/sh
# The web server's node modules for the mrvgen-host package, from the
# lockfile, in the folder given (which holds package.json and its lock):
# what the server runs on this system, without what only other systems,
# builds or editors use.
set -eu
cd "$1"
npm ci --omit=dev --no-audit --no-fund --loglevel=error
cd node_modules
# node-pty runs from its build for this system; its sources, the Windows
# ones and the builds for other systems are left out.
rm -rf node-pty/deps node-pty/third_party node-pty/src node-pty/scripts node-pty/build/Release/obj.target
find node-pty/prebuilds -mindepth 1 -maxdepth 1 ! -name 'linux-*' -exec rm -rf {} + 2>/dev/null || true
find . -name '*.node' -exec strip --strip-unneeded {} + -exec chmod 0644 {} +
find . \( -name .npmignore -o -name '.eslintrc*' -o -name .gitattributes -o -name .travis.yml \) -exec rm -f {} +
