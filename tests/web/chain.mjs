// The real chain a web applicant meets, on loopback ports, thrown away
// afterwards: sshd with the shipped snippet and the web account's Match
// block (for this user, this build's mrvgen and a spool of the test's own),
// wetty through contrib/web/server.mjs with its own key and a known_hosts
// made by ssh-keyscan, and the processes each call costs.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const web = path.join(source, 'contrib/web');
export const mrvgen = process.env.MRVGEN ?? path.join(source, 'build/mrvgen');
export const font = process.env.MRV_WEB_FONT ?? path.join(source, 'build/web/fresno.woff2');
export const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
// The node that runs wetty: this one, unless MRV_WEB_NODE names another.
const serverNode = process.env.MRV_WEB_NODE ?? process.execPath;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function onPath(program) {
  return (process.env.PATH ?? '').split(':').some((dir) => dir && fs.existsSync(path.join(dir, program)));
}

// Why the chain cannot be run here, or null when it can.
export function missing() {
  if (!fs.existsSync(chromium)) return `no browser at ${chromium} (apt-get install chromium)`;
  for (const module of ['wetty', 'playwright-core', 'pngjs', 'socket.io-client']) {
    if (!fs.existsSync(path.join(web, 'node_modules', module))) {
      return `contrib/web's packages are not installed (npm ci in contrib/web): no ${module}`;
    }
  }
  if (!fs.existsSync(font)) return `no web font at ${font} (python3-fonttools and python3-brotli build it)`;
  if (!fs.existsSync(mrvgen)) return `no mrvgen at ${mrvgen}`;
  if (!fs.existsSync('/usr/sbin/sshd') || !['ssh', 'ssh-keygen', 'ssh-keyscan'].every(onPath)) {
    return 'ssh, ssh-keygen, ssh-keyscan or /usr/sbin/sshd is not installed';
  }
  return null;
}

export function freePort() {
  return new Promise((done, fail) => {
    const server = net.createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function portOpen(port) {
  return new Promise((done) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      done(true);
    });
    socket.on('error', () => done(false));
  });
}

// Waits for a server's port, or for the server to end, for five seconds.
async function awaitPort(port, child, log, what) {
  for (let until = Date.now() + 5000; Date.now() < until; await sleep(25)) {
    if (await portOpen(port)) return;
    if (child.exitCode !== null) break;
  }
  child.kill('SIGKILL');
  throw new Error(`${what} did not start: ${fs.readFileSync(log, 'utf8')}`);
}

// The servers started here end with this process, however it ends.
const children = new Set();
process.on('exit', () => children.forEach((child) => child.kill('SIGKILL')));
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(128));

function stopper(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return () =>
    new Promise((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      child.once('exit', done);
      child.kill('SIGTERM');
    });
}

const me = os.userInfo().username;

// How the web account's colours are set: as shipped (the palette mode),
// or, for measuring, the depth the terminal's own name gives (256) or
// 24-bit colour by COLORTERM from sshd's SetEnv.
function webBlock(dir, spool, colours) {
  let block = fs.readFileSync(path.join(web, 'sshd-web.conf'), 'utf8')
    .replace('Match User apply-web', `Match User ${me}`)
    .replace('/usr/bin/mrvgen', mrvgen)
    .replace('/var/spool/morvenda-web', spool)
    .replace('/etc/morvenda-web/authorized_keys', path.join(dir, 'authorized_keys'));
  if (colours !== 'palette') block = block.replace(' --colors palette', '');
  // A home of the test's own: no start-up file of the account the tests
  // run as (root's shell profile, a version manager's rehash under a lock)
  // runs before the program or prints on the page. One SetEnv line: sshd
  // takes the first it reads.
  block += `    SetEnv HOME=${dir}${colours === '24bit' ? ' COLORTERM=truecolor' : ''}\n`;
  return block;
}

// sshd in the foreground on a loopback port, with its own host key, the
// shipped snippet and the web account's block; the caller's key is taken
// as docs/web.md's recipe installs wetty's.
export async function startSshd(dir, spool, colours = 'palette') {
  const keygen = (file) => execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(dir, file)]);
  keygen('host_key');
  keygen('wetty_key');
  const pub = fs.readFileSync(path.join(dir, 'wetty_key.pub'), 'utf8');
  fs.writeFileSync(path.join(dir, 'authorized_keys'), `restrict,pty,from="127.0.0.0/8,::1" ${pub}`);
  if (process.getuid() === 0) fs.mkdirSync('/run/sshd', { recursive: true }); // privilege separation
  const port = await freePort();
  const shipped = fs.readFileSync(path.join(source, 'contrib/sshd_config.d/morvenda.conf'), 'utf8')
    .replace('/usr/bin/mrvgen', mrvgen);
  const config = path.join(dir, 'sshd_config');
  fs.writeFileSync(config, [
    `Port ${port}`, 'ListenAddress 127.0.0.1', `HostKey ${dir}/host_key`, `PidFile ${dir}/sshd.pid`,
    'StrictModes no', 'UsePAM no', 'PasswordAuthentication no', 'KbdInteractiveAuthentication no',
    'PermitRootLogin prohibit-password', 'MaxStartups 100', 'LogLevel ERROR', '',
  ].join('\n') + shipped + webBlock(dir, spool, colours));
  const log = path.join(dir, 'sshd.log');
  const child = spawn('/usr/sbin/sshd', ['-D', '-e', '-f', config], {
    stdio: ['ignore', 'ignore', fs.openSync(log, 'w')],
  });
  const stop = stopper(child);
  await awaitPort(port, child, log, 'sshd');
  // As the recipe makes wetty's known_hosts: without it ssh would print
  // "Permanently added ..." into the applicant's screen.
  const knownHosts = path.join(dir, 'known_hosts');
  fs.writeFileSync(knownHosts, execFileSync('ssh-keyscan', ['-p', String(port), '127.0.0.1'], { stdio: ['ignore', 'pipe', 'ignore'] }));
  return { port, pid: child.pid, key: path.join(dir, 'wetty_key'), knownHosts, stop };
}

// wetty with our page, as the systemd unit starts it.
export async function startWetty(dir, sshd) {
  const port = await freePort();
  const log = path.join(dir, 'wetty.log');
  const child = spawn(serverNode, [
    path.join(web, 'server.mjs'), '--host', '127.0.0.1', '--port', String(port),
    '--ssh-host', '127.0.0.1', '--ssh-port', String(sshd.port), '--ssh-user', me,
    '--ssh-key', sshd.key, '--known-hosts', sshd.knownHosts, '--font', font,
  ], { stdio: ['ignore', fs.openSync(log, 'w'), fs.openSync(log, 'a')] });
  const stop = stopper(child);
  await awaitPort(port, child, log, 'wetty');
  return { port, pid: child.pid, url: `http://127.0.0.1:${port}/apply`, log, child, stop };
}

// nginx in front of wetty as the shipped site sets it up (its first server,
// on a loopback port), with a throwaway ECDSA P-256 certificate; null
// where nginx or openssl is not installed.
export async function startNginx(dir, wetty) {
  if (!fs.existsSync('/usr/sbin/nginx') || !onPath('openssl')) return null;
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem'), '-days', '1', '-subj', '/CN=127.0.0.1'],
  { stdio: 'ignore' });
  const port = await freePort();
  // The site without its last server, the one for port 80.
  const site = fs.readFileSync(path.join(web, 'nginx-apply.conf'), 'utf8').split('\nserver {').slice(0, -1).join('\nserver {')
    .replace('listen 443 ssl;', `listen 127.0.0.1:${port} ssl;`)
    .replace(/^\s*listen \[::\]:443 ssl;\n/m, '')
    .replace(/\/etc\/letsencrypt\/live\/apply\.example\.org\/fullchain\.pem/, path.join(dir, 'cert.pem'))
    .replace(/\/etc\/letsencrypt\/live\/apply\.example\.org\/privkey\.pem/, path.join(dir, 'key.pem'))
    .replaceAll('http://127.0.0.1:3000', `http://127.0.0.1:${wetty.port}`);
  fs.writeFileSync(path.join(dir, 'site.conf'), site);
  const config = path.join(dir, 'nginx.conf');
  const log = path.join(dir, 'nginx.log');
  fs.writeFileSync(config, `daemon off; master_process off; pid ${dir}/nginx.pid; error_log ${log};
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path ${dir}/nginx-body;
    proxy_temp_path ${dir}/nginx-proxy;
    proxy_max_temp_file_size 0;
    include ${dir}/site.conf;
}
`);
  const child = spawn('/usr/sbin/nginx', ['-c', config, '-e', log], { stdio: ['ignore', 'ignore', fs.openSync(log, 'a')] });
  const stop = stopper(child);
  await awaitPort(port, child, log, 'nginx');
  return { url: `https://127.0.0.1:${port}`, log, stop };
}

// A whole chain in a folder of its own, with an empty spool.
export async function startChain(colours = 'palette') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mrv-web-'));
  const spool = path.join(dir, 'spool');
  fs.mkdirSync(spool);
  const sshd = await startSshd(dir, spool, colours);
  const wetty = await startWetty(dir, sshd);
  return {
    dir, spool, sshd, wetty, url: wetty.url,
    async close() {
      await wetty.stop();
      await sshd.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// --- processes ----------------------------------------------------------

function read(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

// Every process: its parent, resident memory and command line, and where
// asked its proportional share of memory (KiB; shared pages counted once
// over all the processes that share them), which costs the kernel a walk
// of each process's pages.
export function processes({ shares = false } = {}) {
  const all = new Map();
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    const status = read(`/proc/${pid}/status`);
    const field = (name) => Number((status.match(new RegExp(`^${name}:\\s*(\\d+)`, 'm')) ?? [])[1] ?? 0);
    if (!status) continue;
    all.set(Number(pid), {
      name: (status.match(/^Name:\s*(.*)$/m) ?? [])[1] ?? '',
      ppid: field('PPid'),
      rss: field('VmRSS'),
      pss: shares ? Number((read(`/proc/${pid}/smaps_rollup`).match(/^Pss:\s*(\d+)/m) ?? [])[1] ?? 0) : 0,
      cmdline: read(`/proc/${pid}/cmdline`).replaceAll('\0', ' '),
    });
  }
  return all;
}

export function descendants(all, root) {
  const found = [];
  const walk = (pid) => {
    for (const [child, p] of all) {
      if (p.ppid === pid) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return found;
}

// What wetty and the calls cost at this moment: wetty's resident memory
// and share, and the shares of the calls' processes by program (the ssh
// clients under wetty; sshd's processes for each call, the shell of its
// forced command and mrvgen).
export function callMemory(chain) {
  const all = processes({ shares: true });
  const wetty = all.get(chain.wetty.pid);
  const cost = { wetty: { rss: wetty.rss, pss: wetty.pss }, ssh: 0, sshd: 0, other: 0, mrvgen: 0, processes: 0 };
  for (const pid of [...descendants(all, chain.wetty.pid), ...descendants(all, chain.sshd.pid)]) {
    const { cmdline, pss } = all.get(pid);
    const kind = cmdline.startsWith(mrvgen) && all.get(pid).name === 'mrvgen' ? 'mrvgen' : cmdline.startsWith('sshd') ? 'sshd'
      : /^(\S*\/)?ssh /.test(cmdline) ? 'ssh' : 'other';
    cost[kind] += pss;
    cost.processes += 1;
  }
  cost.calls = callsOf(chain.spool);
  return cost;
}

// The mrvgen processes serving a spool (not the small process beside each
// that removes an unused folder once the call has gone).
export function callsOf(spool) {
  return [...processes().values()]
    .filter((p) => p.name === 'mrvgen' && p.cmdline.startsWith(mrvgen) && p.cmdline.includes(spool)).length;
}

// The folders of a spool, each with its files' contents.
export function spoolContents(spool) {
  return fs.readdirSync(spool).map((folder) => {
    const files = {};
    for (const name of fs.readdirSync(path.join(spool, folder))) {
      files[name] = fs.readFileSync(path.join(spool, folder, name));
    }
    return files;
  });
}

// How many times longer than on a machine of its own a wait may take
// where `callers` pages (each a browser page, a wetty session, ssh, sshd and
// mrvgen) share this machine's cores: 1 up to one caller a core, so that a
// 2-core machine gives 20 pages ten times the deadlines 15 cores give them.
// Only the deadlines grow, never a wait that succeeds.
export const cores = os.availableParallelism();
export const stretch = (callers) => Math.max(1, Math.ceil(callers / cores));

export async function until(check, ms, step = 50) {
  for (const end = Date.now() + ms; ; await sleep(step)) {
    const value = await check();
    if (value || Date.now() > end) return value;
  }
}

export { sleep };
