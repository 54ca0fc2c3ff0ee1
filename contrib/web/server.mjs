#!/usr/bin/env node
// The web page's server: wetty, which gives each page that connects a call
// of its own by ssh to the web account, with our page in front of wetty's.
//
//   node server.mjs --ssh-key KEY --known-hosts FILE [--port 3000]
//        [--host 127.0.0.1] [--base /apply/] [--ssh-host localhost]
//        [--ssh-port 22] [--ssh-user apply-web] [--font page/fresno.woff2]
//        [--calls-per-address 10]
//
// The page (page/) is an 80 x 25 terminal in the program's own font, scaled
// to the window; it speaks wetty's socket protocol itself, so wetty's own
// page, icons and silent reconnection are not in the way. Whatever a caller
// sends is checked here before wetty acts on it: the ssh account and its
// host are this server's choice alone, whatever the request's headers say.
import { existsSync, readFileSync } from 'node:fs';
import { isIP, isIPv4 } from 'node:net';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import express from 'express';

const here = dirname(fileURLToPath(import.meta.url));
const modules = join(here, 'node_modules');

const { values: opt } = parseArgs({
  options: {
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string', default: '3000' },
    base: { type: 'string', default: '/apply/' },
    'ssh-host': { type: 'string', default: 'localhost' },
    'ssh-port': { type: 'string', default: '22' },
    'ssh-user': { type: 'string', default: 'apply-web' },
    'ssh-key': { type: 'string' },
    'known-hosts': { type: 'string' },
    'ssh-config': { type: 'string', default: join(here, 'ssh_config') },
    font: { type: 'string', default: join(here, 'page', 'fresno.woff2') },
    'calls-per-address': { type: 'string', default: '10' },
    'log-level': { type: 'string', default: 'warn' },
  },
});
const fail = (why) => {
  console.error(`server.mjs: ${why} (see docs/web.md)`);
  process.exit(2);
};
for (const needed of ['ssh-key', 'known-hosts']) {
  if (!opt[needed]) fail(`--${needed} is needed`);
}
const callsPerAddress = Number(opt['calls-per-address']);
if (!Number.isInteger(callsPerAddress) || callsPerAddress < 1) fail('--calls-per-address takes a whole number from 1');

// To sshd every call from here is one caller, and its limit per address
// on logins under way would turn away a burst of applicants. Where the
// web account is on this machine, loopback/ssh gives each call a loopback
// address of its own; the limits per applicant are kept in front instead:
// nginx's on new calls, and this server's on calls at once (below).
// wetty runs ssh by the PATH it copies when it loads, so this comes first.
const sshHost = opt['ssh-host'];
if (sshHost === 'localhost' || (isIPv4(sshHost) && sshHost.startsWith('127.'))) {
  const path = (process.env.PATH ?? '').split(delimiter).filter(Boolean);
  const ssh = path.map((dir) => join(dir, 'ssh')).find(existsSync);
  if (!ssh) fail('no ssh on the PATH');
  process.env.MRV_WEB_SSH = ssh;
  process.env.PATH = [join(here, 'loopback'), ...path].join(delimiter);
}
const { decorateServerWithSsh, getLogger } = await import('wetty');
const base = opt.base.replace(/\/+$/, '');
const page = join(here, 'page');

// The page names the base path it is served under; the rest is static.
const html = readFileSync(join(page, 'index.html'), 'utf8').replaceAll('{{BASE}}', base);
const headers = {
  'Content-Security-Policy':
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
};
const files = {
  'fresno.woff2': resolve(opt.font),
  'xterm.mjs': join(modules, '@xterm/xterm/lib/xterm.mjs'),
  'xterm.css': join(modules, '@xterm/xterm/css/xterm.css'),
  'socket.io.mjs': join(modules, 'socket.io-client/dist/socket.io.esm.min.js'),
};

const app = express();
app.disable('x-powered-by');
app.use((req, res, next) => {
  res.set(headers);
  next();
});
app.get(base || '/', (req, res) => res.type('html').send(html));
for (const [name, path] of Object.entries(files)) {
  app.get(`${base}/page/${name}`, (req, res) => res.sendFile(path));
}
app.use(`${base}/page`, express.static(page, { index: false }));
// wetty's counters are for the sysop, not for the world.
app.use(`${base}/metrics`, (req, res) => res.sendStatus(404));

getLogger().level = opt['log-level'];
const io = await decorateServerWithSsh(
  app,
  {
    user: opt['ssh-user'],
    host: opt['ssh-host'],
    port: Number(opt['ssh-port']),
    auth: 'publickey',
    key: opt['ssh-key'],
    knownHosts: opt['known-hosts'],
    config: opt['ssh-config'],
    allowRemoteHosts: false,
    allowRemoteCommand: false,
  },
  { base: `${base}/`, port: Number(opt.port), host: opt.host, title: 'mrvgen', allowIframe: false },
  'login',
  true, // always ssh, also when this server runs as root
);

// What wetty does with each event a page sends, and what it takes: a
// resize it cannot apply or input that is not text throws in wetty's
// handler, and that ends wetty and every call it serves.
const acceptable = {
  input: (data) => typeof data === 'string',
  resize: (size) => [size?.cols, size?.rows].every((n) => Number.isInteger(n) && n >= 1 && n <= 1000),
  commit: (bytes) => Number.isFinite(bytes),
};

// An IPv6 caller holds a whole /64 as a rule, so its calls count as one
// block's, as sshd counts them.
function blockOf(address) {
  if (!address.includes(':')) return address;
  const [head, tail] = address.replace(/%.*/, '').split('::');
  const before = head ? head.split(':') : [];
  const after = tail ? tail.split(':') : [];
  const groups = [...before, ...Array(Math.max(0, 8 - before.length - after.length)).fill('0'), ...after];
  return `${groups.slice(0, 4).map((g) => parseInt(g, 16).toString(16)).join(':')}::/64`;
}

// Whose call it is: the address nginx (on this machine) names in
// X-Forwarded-For, which it sets itself, or the caller's own.
function callerOf(socket) {
  const peer = socket.handshake.address.replace(/^::ffff:(?=\d+\.)/, '');
  const named = String(socket.request.headers['x-forwarded-for'] ?? '').split(',').pop().trim().replace(/^::ffff:(?=\d+\.)/, '');
  const local = peer === '::1' || peer.startsWith('127.');
  return blockOf(local && isIP(named) ? named : peer);
}

// One address may hold this many calls at once; the next is refused (the
// page says the generator cannot be reached) until one of them ends.
const callsOf = new Map();
io.use((socket, next) => {
  const caller = callerOf(socket);
  const calls = callsOf.get(caller) ?? 0;
  if (calls >= callsPerAddress) return next(new Error('too many calls from this address'));
  callsOf.set(caller, calls + 1);
  // Not 'disconnect': wetty drops that event's listeners when a call ends.
  socket.once('disconnecting', () => {
    const left = callsOf.get(caller) - 1;
    if (left) callsOf.set(caller, left);
    else callsOf.delete(caller);
  });
  return next();
});

io.use((socket, next) => {
  // wetty takes the ssh user from a Remote-User header or a referring
  // /ssh/NAME page, and a password from the referrer's query: none of them
  // may come from a caller.
  delete socket.request.headers['remote-user'];
  delete socket.request.headers.referer;
  // Anything else is dropped unseen.
  socket.use(([event, argument], pass) => {
    if (acceptable[event]?.(argument)) pass();
  });
  // wetty holds the call's output for 2 ms to send it in larger pieces,
  // but says 'logout' at once: the page would hear of the end before the
  // program's last bytes, those that give the terminal back. A timer set
  // later and longer fires after wetty's.
  const emit = socket.emit.bind(socket);
  socket.emit = (event, ...rest) => {
    if (event !== 'logout') return emit(event, ...rest);
    setTimeout(() => emit(event, ...rest), 10);
    return true;
  };
  next();
});
