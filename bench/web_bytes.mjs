// Bytes a web applicant's call costs over the websocket, in each of the
// web account's colour modes: the palette mode (as shipped), 256 colours
// (what the terminal's name gives) and 24-bit colour (COLORTERM=truecolor
// set by sshd's SetEnv). One musician's whole call each, through the real
// chain (sshd, wetty, the page in Chromium), checked to save the script
// run's file. Usage: node bench/web_bytes.mjs (as tests/web/page_test.mjs:
// MRVGEN and MRV_WEB_FONT name the build's mrvgen and font).
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';

import { application, scriptKeys } from '../tests/web/applications.mjs';
import { callsOf, chromium, missing, spoolContents, startChain, until, web } from '../tests/web/chain.mjs';
import { applyThrough, noticeText, visit } from '../tests/web/page.mjs';
import { awaitScreen, scriptRun } from '../tests/web/screen.mjs';

const why = missing();
if (why) {
  console.log(`cannot run: ${why}`);
  process.exit(1);
}
const { chromium: browsers } = createRequire(path.join(web, 'package.json'))('playwright-core');
const browser = await browsers.launch({ executablePath: chromium });
const app = application(3);
const expected = scriptRun(scriptKeys(app, { leave: true })).files;

console.log('colours   bytes over the websocket   of them for the title and menu');
for (const colours of ['palette', '256', '24bit']) {
  const chain = await startChain(colours);
  try {
    const page = await visit(browser, chain.url);
    await awaitScreen(page, scriptRun(Buffer.alloc(0)).dump, { colours: false });
    await page.waitForTimeout(1000); // the menu's fade
    const atMenu = page.received;
    await applyThrough(page, app, { colours: false });
    assert.equal(await noticeText(page), 'The call has ended.');
    assert.ok(await until(() => callsOf(chain.spool) === 0, 5000));
    assert.deepEqual(spoolContents(chain.spool), [expected]);
    console.log(`${colours.padEnd(9)} ${String(page.received).padStart(24)}   ${String(atMenu).padStart(30)}`);
    await page.context().close();
  } finally {
    await chain.close();
  }
}
await browser.close();
