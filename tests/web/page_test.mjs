// The web page through the real chain, in a real browser: Debian's
// Chromium (headless, driven by playwright-core), our page, wetty, sshd
// with the shipped snippet and the web account's block, mrvgen. Every
// screen of a call is compared cell by cell with the program's script run;
// the title's fade is seen in screenshots; the font's dots in pixels; the
// saved file byte for byte; 20 pages at once; a dropped connection; any
// window size; callers who send what no page sends. Exits 77 (skipped)
// where the chain cannot be run, saying why.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  callMemory, callsOf, chromium, missing, sleep, spoolContents, startChain, startNginx, stretch, until, web,
} from './chain.mjs';

// Checked before anything of contrib/web's packages is loaded: the helpers
// below import pngjs as they load, so on a fresh clone (no npm ci yet) a
// static import would fail the test instead of skipping it.
const why = missing();
if (why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

const { application, scriptKeys } = await import('./applications.mjs');
const { applicationScreens, applyThrough, checkDots, noticeText, screenBox, visit } = await import('./page.mjs');
const {
  awaitScreen, brightness, CELL, COLUMNS, compareCells, decodePng, expectedCells, pageScreen, ROWS, scriptRun, type,
} = await import('./screen.mjs');

const require = createRequire(path.join(web, 'package.json'));
const playwright = require('playwright-core');
const { io } = require('socket.io-client');

// A test with a chain of its own, thrown away after it.
function chainTest(name, ms, body) {
  test(name, { timeout: ms }, async (t) => {
    const chain = await startChain();
    try {
      await body(chain, t);
    } finally {
      await chain.close();
    }
  });
}

let browser;
before(async () => {
  browser = await playwright.chromium.launch({ executablePath: chromium });
});
after(async () => {
  await browser?.close();
});

chainTest('a whole call: every screen, the title fading, fresno dot for dot, the saved file', 90000, async (chain) => {
  const page = await visit(browser, chain.url);
  const box = await screenBox(page);
  assert.deepEqual([box.width, box.height], [COLUMNS * CELL.width, ROWS * CELL.height], 'cells of 8 x 16 pixels');
  assert.equal(await page.evaluate(() => document.querySelector('.xterm-rows > div').getBoundingClientRect().height), CELL.height);

  // The title: its cells, and its brightness in screenshots as it fades
  // in and out, until the menu is there.
  const title = expectedCells(scriptRun(Buffer.alloc(0), 1300).dump);
  const menu = scriptRun(Buffer.alloc(0)).dump;
  const titleText = { x: box.x + 29 * CELL.width, y: box.y + 10 * CELL.height, width: 22 * CELL.width, height: 3 * CELL.height };
  const shades = [];
  let titleSeen = { right: 0 };
  for (const end = Date.now() + 30000; Date.now() < end;) {
    shades.push(brightness(decodePng(await page.screenshot({ clip: titleText }))));
    const { cells } = await pageScreen(page);
    const seen = compareCells(cells, title);
    if (seen.right > titleSeen.right) titleSeen = seen;
    if (cells[8].map((c) => c[0]).join('').includes('morvenda net')) break;
  }
  assert.deepEqual(titleSeen.wrong, [], `the title screen: ${titleSeen.right} cells right`);
  const peak = shades.indexOf(Math.max(...shades));
  const dim = shades[peak] / 3;
  assert.ok(shades[peak] > 10 && shades.slice(0, peak).some((s) => s < dim) && shades.slice(peak).some((s) => s < dim),
    `the title's brightness rises and falls: ${shades.map((s) => s.toFixed(1)).join(' ')}`);

  const screens = [await awaitScreen(page, menu)];
  assert.deepEqual(screens[0].wrong, [], 'the menu');
  await checkDots(page, menu, 'the menu');

  // Clicks anywhere leave the keyboard with the terminal.
  await page.click('h1');
  await page.click('header p');
  await page.mouse.click(5, 760);
  const app = application(3);
  await applyThrough(page, app, { screens, dots: true });
  assert.equal(await noticeText(page), 'The call has ended.');
  assert.equal((await pageScreen(page)).type, 'normal', 'the terminal given back');

  const expected = scriptRun(scriptKeys(app, { leave: true })).files;
  assert.ok(await until(() => callsOf(chain.spool) === 0, 5000), 'mrvgen has ended');
  assert.deepEqual(spoolContents(chain.spool), [expected], 'one folder, the script run\'s file');
  assert.deepEqual(page.errors, []);
  const right = screens.reduce((sum, s) => sum + s.right, 0);
  console.log(`whole call: ${screens.length + 1} screens, ${right + COLUMNS * ROWS} of ${(screens.length + 1) * COLUMNS * ROWS} ` +
    `cells right; ${page.received} bytes over the websocket; title brightness ${shades.map((s) => s.toFixed(0)).join(' ')}`);
  await page.context().close();
});

// Four pages at once: their deadlines stretched where cores are fewer.
chainTest('the whole screen at any size of window, whole multiples where they fit', 60000 * stretch(4), async (chain) => {
  const menu = scriptRun(Buffer.alloc(0)).dump;
  // A phone upright and on its side, a small laptop, a large screen.
  const windows = [[390, 844], [844, 390], [1024, 768], [1920, 1080]];
  await Promise.all(windows.map(async ([width, height]) => {
    const page = await visit(browser, chain.url, { width, height });
    const screen = await awaitScreen(page, menu, { ms: 15000 * stretch(4) });
    assert.deepEqual(screen.wrong, [], `${width} x ${height}: the menu, all 80 x 25`);
    const stage = await page.locator('#stage').boundingBox();
    const fits = Math.min(stage.width / (COLUMNS * CELL.width), stage.height / (ROWS * CELL.height));
    const scale = fits >= 1 ? Math.floor(fits) : fits;
    const box = await screenBox(page);
    assert.ok(Math.abs(box.width - COLUMNS * CELL.width * scale) < 1 && Math.abs(box.height - ROWS * CELL.height * scale) < 1,
      `${width} x ${height}: the screen ${box.width} x ${box.height} at ${scale.toFixed(3)}`);
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height,
      `${width} x ${height}: the screen whole in the window`);
    if (process.env.MRV_WEB_SHOTS) await page.screenshot({ path: path.join(process.env.MRV_WEB_SHOTS, `${width}x${height}.png`) });
    await page.context().close();
  }));
});

chainTest('a dropped connection: the page says the form is lost, and starts no new call', 60000, async (chain) => {
  const page = await visit(browser, chain.url, { width: 1300, height: 930 });
  const app = application(1);
  await awaitScreen(page, scriptRun(Buffer.alloc(0)).dump);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  for (const field of app.fields.slice(0, 3)) await type(page, field);
  assert.deepEqual((await awaitScreen(page, scriptRun(scriptKeys(app, { fields: 3 })).dump)).wrong, []);
  // docs/web.md's picture of the page (docs/web.png).
  if (process.env.MRV_WEB_SHOTS) await page.screenshot({ path: path.join(process.env.MRV_WEB_SHOTS, 'web.png') });

  await page.context().setOffline(true);
  assert.match(await noticeText(page), /connection was lost, and with it the form you were filling in/);
  // wetty hangs up once the page stops answering; mrvgen goes with the
  // call, and saves nothing.
  assert.ok(await until(() => callsOf(chain.spool) === 0, 20000), 'mrvgen has ended');
  await page.context().setOffline(false);
  await sleep(3000);
  assert.equal(callsOf(chain.spool), 0, 'no new call');
  assert.equal(await page.locator('#notice').isVisible(), true);
  assert.deepEqual(spoolContents(chain.spool), [], 'no folder');
  await page.context().close();
});

// A caller that speaks to wetty's socket itself, as the page does; what the
// call sends is in `output`, and whether it was refused or has ended.
function caller(chain, headers) {
  const socket = io(`http://127.0.0.1:${chain.wetty.port}`, {
    path: '/apply/socket.io', transports: ['websocket'], reconnection: false, extraHeaders: headers,
  });
  socket.output = '';
  socket.on('data', (data) => {
    socket.output += data;
  });
  socket.on('connect_error', () => {
    socket.refused = true;
  });
  socket.on('logout', () => {
    socket.ended = true;
  });
  socket.started = () => socket.output.includes('\x1b[?1049h');
  return socket;
}

chainTest('what no page sends: headers naming another account, events wetty cannot take', 60000, async (chain) => {
  // wetty would log in as the account a Remote-User header or a referring
  // /ssh/NAME page names, with a password from the referrer's query.
  const named = caller(chain, { 'Remote-User': 'nobody', Referer: 'http://127.0.0.1/apply/ssh/nobody?pass=x' });
  assert.ok(await until(named.started, 10000), 'the web account\'s mrvgen starts');
  assert.equal(callsOf(chain.spool), 1);
  // Sizes node-pty refuses and input that is not text.
  for (const [event, argument] of [['resize', { cols: -5, rows: 0 }], ['resize', { cols: 'x' }], ['resize', null],
    ['input', { a: 1 }], ['input', 12345], ['commit', 'x']]) {
    named.emit(event, argument);
  }
  await sleep(4000); // wetty's logger ends the process within 3 s of an uncaught error
  assert.equal(chain.wetty.child.exitCode, null, `wetty is still running: ${fs.readFileSync(chain.wetty.log, 'utf8')}`);
  named.disconnect();
  const next = caller(chain, {});
  assert.ok(await until(next.started, 10000), 'a new call after them');
  next.disconnect();
  assert.ok(await until(() => callsOf(chain.spool) === 0, 10000), 'both calls have ended');
});

// Applicants as nginx names them; an IPv6 one by its /64. Twelve calls at
// once: the waits for calls to start or end are stretched where cores are
// fewer (a refusal is not: it comes before any call starts).
chainTest('one address holds 10 calls at once; others still get in; an ended call frees its place', 60000 * stretch(12), async (chain) => {
  const slow = stretch(12);
  const from = (address) => caller(chain, { 'X-Forwarded-For': address });
  const first = Array.from({ length: 10 }, (_, k) => from(`2001:db8:0:7::${k + 1}`));
  assert.ok(await until(() => first.every((c) => c.started()), 20000 * slow), 'ten calls from one /64');
  const eleventh = from('2001:DB8:0:7:ffff::1');
  assert.ok(await until(() => eleventh.refused, 5000), 'the eleventh is refused');
  const others = [from('2001:db8:0:8::1'), from('198.51.100.7')];
  assert.ok(await until(() => others.every((c) => c.started()), 10000 * slow), 'other addresses get in');
  assert.equal(callsOf(chain.spool), 12);
  // A call the program ends (quit from the menu, then the closing
  // screen's key) frees its place, as one cut off does.
  const [ending, cut] = first;
  assert.ok(await until(() => ending.output.includes('quit to dos'), 15000 * slow), 'the menu');
  ending.emit('input', '\x1b[A\r');
  assert.ok(await until(() => ending.emit('input', ' ') && ending.ended, 10000 * slow, 500), 'the call has ended');
  ending.disconnect();
  cut.disconnect();
  // A place is held until the call's ssh has gone too.
  assert.ok(await until(() => callsOf(chain.spool) === 10, 10000), 'the two calls have gone');
  const after = [from('2001:db8:0:7::1'), from('2001:db8:0:7::99')];
  assert.ok(await until(() => after.every((c) => c.started()), 10000 * slow), 'two places freed');
  const over = from('2001:db8:0:7::1');
  assert.ok(await until(() => over.refused, 5000), 'and no more');
  for (const c of [...first, ...others, ...after]) c.disconnect();
  assert.ok(await until(() => callsOf(chain.spool) === 0, 10000 * slow), 'every call has ended');
});

chainTest('through nginx, with TLS, at /apply as the shipped site serves it', 60000, async (chain, t) => {
  const nginx = await startNginx(chain.dir, chain.wetty);
  if (!nginx) return t.skip('nginx or openssl is not installed');
  try {
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    // The page at /apply and /apply/, and / sent on to /apply.
    for (const [start, end] of [['/', '/apply'], ['/apply/', '/apply/']]) {
      await page.goto(nginx.url + start);
      assert.equal(new URL(page.url()).pathname, end);
      assert.deepEqual((await awaitScreen(page, scriptRun(Buffer.alloc(0)).dump)).wrong, [], `${start}: the menu, by the websocket`);
    }
    assert.equal((await page.goto(`${nginx.url}/apply/metrics`)).status(), 404);
    await context.close();
    // A burst of new calls from one address: nginx lets 11 through at
    // once (less what the two pages took), server.mjs 10 of them.
    const burst = Array.from({ length: 12 }, () => io(nginx.url, {
      path: '/apply/socket.io', transports: ['websocket'], reconnection: false, rejectUnauthorized: false,
    }));
    const outcome = (socket) => new Promise((done) => {
      socket.on('connect', () => done('in'));
      socket.on('connect_error', () => done('refused'));
    });
    const outcomes = await Promise.all(burst.map(outcome));
    burst.forEach((socket) => socket.disconnect());
    const refused = outcomes.filter((o) => o === 'refused').length;
    assert.ok(refused >= 2 && refused <= 4, `${refused} of 12 refused`);
    assert.match(fs.readFileSync(nginx.log, 'utf8'), /limiting requests.*zone "apply_calls"/, 'by nginx');
  } finally {
    await nginx.stop();
  }
});

// 20 applicants, as nginx names them to wetty: to sshd, each call comes
// from a loopback address of its own. Twenty pages, wetty and twenty calls
// fall behind on a machine with few cores: every deadline (the test's own
// too) is stretched by the pages to a core, and the script runs are all
// made before the pages start.
const pagesAtOnce = 20;
chainTest(`${pagesAtOnce} pages at once, each its own call and its own folder`, 120000 * stretch(pagesAtOnce), async (chain) => {
  const ms = 15000 * stretch(pagesAtOnce);
  const apps = Array.from({ length: pagesAtOnce }, (_, i) => application(i));
  const expected = apps.map((app) => scriptRun(scriptKeys(app, { leave: true })).files);
  apps.forEach(applicationScreens);
  const menu = scriptRun(Buffer.alloc(0)).dump;
  // What it all costs, once every call has come to its menu.
  let cost;
  let atMenu = 0;
  const screens = [];
  const pages = await Promise.all(apps.map((_, i) => visit(browser, chain.url, undefined, `192.0.2.${i + 1}`)));
  await Promise.all(pages.map(async (page, i) => {
    const menuSeen = await awaitScreen(page, menu, { ms: 2 * ms });
    screens.push(menuSeen);
    assert.deepEqual(menuSeen.wrong, [], `page ${i}: the menu`);
    if (++atMenu === pages.length) cost = callMemory(chain);
    await applyThrough(page, apps[i], { screens, ms });
    assert.equal(await noticeText(page, ms), 'The call has ended.');
  }));
  assert.ok(await until(() => callsOf(chain.spool) === 0, 10000 * stretch(pagesAtOnce)), 'every mrvgen has ended');
  const folders = spoolContents(chain.spool);
  assert.equal(folders.length, pagesAtOnce);
  const key = (files) => JSON.stringify(Object.entries(files).map(([n, b]) => [n, b.toString('hex')]));
  assert.deepEqual(folders.map(key).sort(), expected.map(key).sort(), 'each folder one application, the script run\'s');
  const right = screens.reduce((sum, s) => sum + s.right, 0);
  const bytes = pages.reduce((sum, page) => sum + page.received, 0);
  const mib = (kib) => (kib / 1024).toFixed(1);
  const share = (kib) => `${mib(kib / cost.calls)} MiB`;
  console.log(`${pagesAtOnce} pages: ${right} of ${screens.length * COLUMNS * ROWS} cells right on ${screens.length} screens; ` +
    `${bytes} bytes over the websockets. With ${cost.calls} calls at the menu: wetty ${mib(cost.wetty.rss)} MiB ` +
    `resident (${mib(cost.wetty.pss)} MiB its share); a call's share ${share(cost.ssh + cost.sshd + cost.other + cost.mrvgen)} ` +
    `in ${(cost.processes / cost.calls).toFixed(1)} processes: ssh ${share(cost.ssh)}, sshd ${share(cost.sshd)}, ` +
    `mrvgen ${share(cost.mrvgen)}, others ${share(cost.other)}`);
  await Promise.all(pages.map((page) => page.context().close()));
});
