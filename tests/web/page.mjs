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
export const noticeText = (page) => page.locator('#notice:not([hidden]) #notice-text').textContent({ timeout: 15000 });

// Once a screen has faded in, each cell's dots are fresno's (the cursor's
// cell aside).
export async function checkDots(page, dump, what) {
  await page.waitForTimeout(1000);
  const file = await page.screenshot({ clip: await screenBox(page) });
  if (process.env.MRV_WEB_SHOTS) fs.writeFileSync(path.join(process.env.MRV_WEB_SHOTS, `${what}.png`), file);
  const { cursor } = await pageScreen(page);
  assert.deepEqual(glyphMismatches(decodePng(file), dump, cursor), [], `${what} in fresno, dot for dot`);
}

// The screens of an application as the page types it, each checked against
// the script run that has had the same keys (their characters alone where
// `colours` is off: in another colour mode than the palette's); each
// comparison goes into `screens`.
export async function applyThrough(page, app, { screens = [], dots = false, colours = true } = {}) {
  const check = async (keys, what) => {
    const result = await awaitScreen(page, scriptRun(keys).dump, { colours });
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
