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

import { application, scriptKeys } from './applications.mjs';
import {
  callsOf, chromium, descendants, missing, processes, sleep, spoolContents, startChain, until, web,
} from './chain.mjs';
import {
  awaitScreen, brightness, CELL, COLUMNS, compareCells, decodePng, expectedCells, glyphMismatches,
  pageScreen, ROWS, scriptRun, type,
} from './screen.mjs';

const why = missing();
if (why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

const require = createRequire(path.join(web, 'package.json'));
const playwright = require('playwright-core');
const { io } = require('socket.io-client');

let browser;
before(async () => {
  browser = await playwright.chromium.launch({ executablePath: chromium });
});
after(async () => {
  await browser?.close();
});

// A page of its own (a context of its own, as a separate visitor) that
// counts the bytes the websocket brings.
async function visit(url, viewport = { width: 1024, height: 768 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.received = 0;
  page.on('websocket', (ws) => ws.on('framereceived', ({ payload }) => {
    page.received += Buffer.byteLength(payload);
  }));
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(url);
  return page;
}

const screenBox = (page) => page.locator('.xterm-screen').boundingBox();
const noticeText = (page) => page.locator('#notice:not([hidden]) #notice-text').textContent({ timeout: 15000 });

// Once a screen has faded in, each cell's dots are fresno's (the cursor's
// cell aside).
async function checkDots(page, dump, what) {
  await page.waitForTimeout(1000);
  const file = await page.screenshot({ clip: await screenBox(page) });
  if (process.env.MRV_WEB_SHOTS) fs.writeFileSync(path.join(process.env.MRV_WEB_SHOTS, `${what}.png`), file);
  const { cursor } = await pageScreen(page);
  assert.deepEqual(glyphMismatches(decodePng(file), dump, cursor), [], `${what} in fresno, dot for dot`);
}

// The screens of an application as the page types it, each checked against
// the script run that has had the same keys.
async function applyThrough(page, app, screens, { dots = false } = {}) {
  const check = async (keys, what) => {
    const result = await awaitScreen(page, scriptRun(keys).dump);
    screens.push(result);
    assert.deepEqual(result.wrong, [], `${app.file}, ${what}: ${result.right} of ${result.total} cells right`);
  };
  for (let k = 0; k < app.downs; k++) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await check(scriptKeys(app, { fields: 0 }), 'the empty form');
  if (dots) await checkDots(page, scriptRun(scriptKeys(app, { fields: 0 })).dump, 'the empty form');
  for (let k = 0; k < app.fields.length; k++) {
    await type(page, app.fields[k]);
    await check(scriptKeys(app, { fields: k + 1 }), `field ${k + 1}`);
  }
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await check(scriptKeys(app, { quit: true }), 'the closing screen');
  await page.keyboard.press(' ');
}

test('a whole call: every screen, the title fading, fresno dot for dot, the saved file', { timeout: 90000 }, async () => {
  const chain = await startChain();
  try {
    const page = await visit(chain.url);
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
    for (const end = Date.now() + 8000; Date.now() < end;) {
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
    await applyThrough(page, app, screens, { dots: true });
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
  } finally {
    await chain.close();
  }
});
