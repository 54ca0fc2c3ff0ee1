#!/usr/bin/env node
// The web page's server: each page that connects gets a call of its own by
// ssh to the web account, on a pseudo-terminal; wetty serves the page's
// socket, and our page is in front of wetty's.
//
//   node server.mjs --ssh-key KEY --known-hosts FILE [--port 3000]
//        [--host 127.0.0.1] [--base /apply/] [--ssh-host localhost]
//        [--ssh-port 22] [--ssh-user apply-web] [--font page/fresno.woff2]
//        [--calls-per-address 10]
//
// The page (page/) is an 80 x 25 terminal in the program's own font, scaled
// to the window; it speaks wetty's socket protocol itself, so wetty's own
// page, icons and silent reconnection are not in the way. Whatever a caller
// sends is checked here before it reaches the call: the ssh account and its
// host are this server's choice alone, whatever the request's headers say.
import { existsSync, readFileSync } from 'node:fs';
import { isIP, isIPv4 } from 'node:net';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import express from 'express';
import pty from 'node-pty';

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
if (!existsSync(opt.font)) fail(`no font at ${resolve(opt.font)}: the page cannot show the program without it`);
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
  { user: opt['ssh-user'], host: opt['ssh-host'], port: Number(opt['ssh-port']), auth: 'publickey' },
  { base: `${base}/`, port: Number(opt.port), host: opt.host, title: 'mrvgen', allowIframe: false },
  'login',
  true, // always ssh, also when this server runs as root
);
// wetty serves the page's socket; the calls are this server's own (below):
// wetty would spawn a call after awaiting other work, and a page gone by
// then would leave its call running with no one to end it.
io.sockets.removeAllListeners('connection');

// The ssh command of every call: the account and its host are this
// server's choice alone, whatever a request's headers or referrer say.
const sshArgs = [
  '-t', '-F', opt['ssh-config'], '-p', String(Number(opt['ssh-port'])), '-i', opt['ssh-key'],
  '-o', 'PreferredAuthentications=publickey', '-o', `UserKnownHostsFile=${opt['known-hosts']}`,
  '-o', 'StrictHostKeyChecking=yes', '-o', 'EscapeChar=none', '--', `${opt['ssh-user']}@${opt['ssh-host']}`,
];
// How long a call's ssh may take to go after its hang-up before it is killed.
const HANG_UP_MS = 5000;
// wetty's flow control, which the page speaks: the call is paused while
// more than 2 MiB are unacknowledged, resumed below 512 KiB.
const PAUSE_BYTES = 2097152;
const RESUME_BYTES = 524288;

// What each event a page sends must be to be acted on. Looked up as a
// map's own entries only: a name such as __proto__ or toString finds
// nothing, and anything else is dropped unseen.
const acceptable = new Map([
  ['input', (data) => typeof data === 'string'],
  ['resize', (size) => [size?.cols, size?.rows].every((n) => Number.isInteger(n) && n >= 1 && n <= 1000)],
  ['commit', (bytes) => Number.isFinite(bytes)],
]);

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
// page says the generator cannot be reached) until one of them has gone.
// A call holds its place while its socket is open and while its ssh runs,
// whichever goes last.
const callsOf = new Map();
io.use((socket, next) => {
  // A page gone before it was let in takes no place and starts nothing.
  if (socket.conn.readyState !== 'open') return next(new Error('the connection has closed'));
  const caller = callerOf(socket);
  const calls = callsOf.get(caller) ?? 0;
  if (calls >= callsPerAddress) return next(new Error('too many calls from this address'));
  callsOf.set(caller, calls + 1);
  let holds = 1;
  const letGo = () => {
    if (--holds > 0) return;
    const left = callsOf.get(caller) - 1;
    if (left) callsOf.set(caller, left);
    else callsOf.delete(caller);
  };
  socket.data.call = { gone: false, hold: () => { holds += 1; }, letGo };
  socket.conn.once('close', () => {
    socket.data.call.gone = true;
    letGo();
  });
  return next();
});

// The output of a call to its page: held for 2 ms, to be sent in larger
// pieces, at once past 512 KiB.
function sender(socket) {
  let held = [];
  let length = 0;
  let timer = null;
  const flush = () => {
    clearTimeout(timer);
    timer = null;
    if (length) socket.emit('data', held.join(''));
    held = [];
    length = 0;
  };
  const send = (data) => {
    held.push(data);
    length += data.length;
    if (length > RESUME_BYTES) flush();
    else timer ??= setTimeout(flush, 2);
  };
  return { send, flush };
}

// A call: ssh on a pseudo-terminal of its own for this page, ended (hung
// up) as soon as the page's socket goes. Everything here runs at once on
// the page's arrival, with nothing awaited before the end is listened for.
function startCall(socket) {
  const { call } = socket.data;
  if (call.gone) return;
  const term = pty.spawn('ssh', sshArgs, { name: 'xterm-256color', cols: 80, rows: 25, cwd: here, env: process.env });
  call.hold();
  let over = false;
  const { send, flush } = sender(socket);
  let unacknowledged = 0;
  term.onData((data) => {
    send(data);
    const before = unacknowledged;
    unacknowledged += data.length;
    if (before <= PAUSE_BYTES && unacknowledged > PAUSE_BYTES) term.pause();
  });
  term.onExit(() => {
    over = true;
    call.letGo();
    // After the call's last bytes, those that give the terminal back.
    flush();
    setTimeout(() => socket.emit('logout'), 10);
  });
  const hangUp = () => {
    if (over) return;
    term.kill('SIGHUP');
    setTimeout(() => over || term.kill('SIGKILL'), HANG_UP_MS).unref();
  };
  socket.conn.once('close', hangUp);
  call.hangUp = hangUp;

  const act = {
    input: (data) => term.write(data),
    resize: ({ cols, rows }) => term.resize(cols, rows),
    commit: (bytes) => {
      const before = unacknowledged;
      unacknowledged -= bytes;
      if (before >= RESUME_BYTES && unacknowledged < RESUME_BYTES) term.resume();
    },
  };
  // Each event is acted on here, or dropped; none goes on to listeners.
  socket.use(([event, argument]) => {
    const check = acceptable.get(event);
    if (over || !check?.(argument)) return;
    try {
      act[event](argument);
    } catch (error) {
      failed(socket, error);
    }
  });
  socket.emit('login');
}

function failed(socket, error) {
  getLogger().error('a call failed and was ended', { error: String(error?.stack ?? error) });
  socket.data.call?.hangUp?.();
  socket.disconnect(true);
}

// One call's fault ends that call, never the server and the others.
io.on('connection', (socket) => {
  try {
    startCall(socket);
  } catch (error) {
    failed(socket, error);
  }
});
// Nor does a fault that escapes a call's handlers: it is logged, and the
// calls go on.
process.on('uncaughtException', (error) => {
  getLogger().error('an error no call caught', { error: String(error?.stack ?? error) });
});
