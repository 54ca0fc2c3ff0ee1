// Two callers of a door that mrvgen-host opened on this machine (CI runs it
// as root after `mrvgen-host open --web localhost`): one over ssh, the ssh
// client in tmux, logging in as apply with its empty password; one in
// Chromium through nginx over https (the self-signed certificate taken as
// it is), each screen of its call compared with the script run's. Each
// saves an application into a new folder of its spool, which must hold
// exactly the file a script run of the same keys saves, byte for byte.
//
//   node tests/host/callers.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { application, scriptKeys } from '../web/applications.mjs';
import { chromium, sleep, until, web } from '../web/chain.mjs';
import { applyThrough, noticeText } from '../web/page.mjs';
import { awaitScreen, scriptRun } from '../web/screen.mjs';

const require = createRequire(path.join(web, 'package.json'));
const playwright = require('playwright-core');

// The folders of a spool, and what each holds.
function folders(spool) {
  const all = {};
  for (const name of fs.readdirSync(spool)) {
    const folder = path.join(spool, name);
    if (!fs.statSync(folder).isDirectory()) continue;
    all[name] = Object.fromEntries(fs.readdirSync(folder).map((f) => [f, fs.readFileSync(path.join(folder, f))]));
  }
  return all;
}

// What one call left: the one new folder, once its mrvgen has ended.
async function newFolder(spool, before, what) {
  let found = [];
  await until(() => {
    found = Object.keys(folders(spool)).filter((name) => !(name in before));
    return found.length > 0;
  }, 15000);
  assert.equal(found.length, 1, `${what}: one new folder in ${spool}`);
  return folders(spool)[found[0]];
}

// --- over ssh, in tmux -------------------------------------------------------

const tmux = (...args) => execFileSync('tmux', ['-L', 'mrvgen-host-test', ...args], { encoding: 'utf8' });
const screen = () => tmux('capture-pane', '-p', '-t', 'caller');

async function sshCaller() {
  const spool = '/var/spool/morvenda';
  const before = folders(spool);
  // A musician's form in plain ASCII (tmux types what it is given).
  const app = {
    downs: 3,
    file: 'mrv_mus.app',
    fields: ['handle\r', 'A Name\r', 'A City\r', '5551234567', 'me@example.org\r', 'ynyn', 'it\r', 'tracker music\r', 'x\r', '\r'],
  };
  tmux('new-session', '-d', '-s', 'caller', '-x', '80', '-y', '25',
    'ssh -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR apply@localhost');
  try {
    // sshd takes the empty password without asking (the "none" method);
    // a client that asks anyway is given it.
    assert.ok(await until(() => {
      const shown = screen();
      if (/password:/.test(shown)) tmux('send-keys', '-t', 'caller', 'Enter');
      return shown.includes('quit to dos');
    }, 20000, 200), `the menu:\n${screen()}`);
    await sleep(500);
    const keys = [...Array(app.downs).fill('Down'), 'Enter'];
    for (const key of keys) tmux('send-keys', '-t', 'caller', key);
    for (const field of app.fields) {
      for (const part of field.split(/(\r)/)) {
        if (part === '\r') tmux('send-keys', '-t', 'caller', 'Enter');
        else if (part) tmux('send-keys', '-t', 'caller', '-l', part);
      }
      await sleep(100);
    }
    tmux('send-keys', '-t', 'caller', 'Up');
    tmux('send-keys', '-t', 'caller', 'Enter');
    await sleep(1500);
    tmux('send-keys', '-t', 'caller', 'Space');
    const saved = await newFolder(spool, before, 'the ssh caller');
    assert.deepEqual(saved, scriptRun(scriptKeys(app, { leave: true })).files, 'the ssh caller\'s file, byte for byte');
    console.log(`ssh caller: ${Object.keys(saved).join(', ')} equal to the script run's`);
  } finally {
    try { tmux('kill-server'); } catch { /* the call has ended it */ }
  }
}

// --- in Chromium, through nginx ----------------------------------------------

async function browserCaller() {
  const spool = '/var/spool/morvenda-web';
  const before = folders(spool);
  const browser = await playwright.chromium.launch({ executablePath: chromium });
  try {
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1024, height: 768 } });
    const page = await context.newPage();
    await page.goto('https://localhost/apply');
    const menu = await awaitScreen(page, scriptRun(Buffer.alloc(0)).dump, { ms: 20000 });
    assert.deepEqual(menu.wrong, [], 'the menu, over https');
    const app = application(3);
    await applyThrough(page, app);
    assert.equal(await noticeText(page), 'The call has ended.');
    const saved = await newFolder(spool, before, 'the browser caller');
    assert.deepEqual(saved, scriptRun(scriptKeys(app, { leave: true })).files, 'the browser caller\'s file, byte for byte');
    console.log(`browser caller: ${Object.keys(saved).join(', ')} equal to the script run's`);
  } finally {
    await browser.close();
  }
}

await sshCaller();
await browserCaller();
