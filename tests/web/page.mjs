// A visitor's page, and an application typed into it screen by screen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { scriptKeys } from './applications.mjs';
import { awaitScreen, decodePng, glyphMismatches, pageScreen, scriptRun, type } from './screen.mjs';

// A page of its own (a context of its own, as a separate visitor) that
// counts the bytes the websocket brings; `from`, the address nginx would
// name as the visitor's.
export async function visit(browser, url, viewport = { width: 1024, height: 768 }, from = undefined) {
  const context = await browser.newContext({ viewport, extraHTTPHeaders: from ? { 'X-Forwarded-For': from } : {} });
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

export const screenBox = (page) => page.locator('.xterm-screen').boundingBox();
export const noticeText = (page, ms = 15000) => page.locator('#notice:not([hidden]) #notice-text').textContent({ timeout: ms });

// Once a screen has faded in, each cell's dots are fresno's (the cursor's
// cell aside): screenshots are taken until two in a row, a quiet interval
// apart, are the same and show it, for up to `ms`; the last one is judged.
export async function checkDots(page, dump, what, { ms = 15000 } = {}) {
  let file;
  let wrong;
  for (const end = Date.now() + ms; ;) {
    const before = file;
    await page.waitForTimeout(250);
    file = await page.screenshot({ clip: await screenBox(page) });
    const { cursor } = await pageScreen(page);
    wrong = glyphMismatches(decodePng(file), dump, cursor);
    if ((wrong.length === 0 && before?.equals(file)) || Date.now() > end) break;
  }
  if (process.env.MRV_WEB_SHOTS) fs.writeFileSync(path.join(process.env.MRV_WEB_SHOTS, `${what}.png`), file);
  assert.deepEqual(wrong, [], `${what} in fresno, dot for dot`);
}

// The screens an application goes through, each with the keys of the
// script run that shows it: the empty form, each field typed, the closing
// screen.
export function applicationScreens(app) {
  const screens = [[scriptKeys(app, { fields: 0 }), 'the empty form']];
  for (let k = 1; k <= app.fields.length; k++) screens.push([scriptKeys(app, { fields: k }), `field ${k}`]);
  screens.push([scriptKeys(app, { quit: true }), 'the closing screen']);
  return screens.map(([keys, what]) => ({ dump: scriptRun(keys).dump, what }));
}

// The screens of an application as the page types it, each checked against
// the script run that has had the same keys (their characters alone where
// `colours` is off: in another colour mode than the palette's), each
// awaited for up to `ms`; each comparison goes into `screens`.
export async function applyThrough(page, app, { screens = [], dots = false, colours = true, ms = 15000 } = {}) {
  const [empty, ...rest] = applicationScreens(app);
  const fields = rest.slice(0, -1);
  const closing = rest[rest.length - 1];
  const check = async ({ dump, what }) => {
    const result = await awaitScreen(page, dump, { colours, ms });
    screens.push(result);
    assert.deepEqual(result.wrong, [], `${app.file}, ${what}: ${result.right} of ${result.total} cells right`);
  };
  for (let k = 0; k < app.downs; k++) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await check(empty);
  if (dots) await checkDots(page, empty.dump, 'the empty form', { ms });
  for (let k = 0; k < app.fields.length; k++) {
    await type(page, app.fields[k]);
    await check(fields[k]);
  }
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await check(closing);
  await page.keyboard.press(' ');
}
