// contrib/web/server.mjs under callers that no page is: events named after
// what every object has (__proto__, constructor, toString), unknown names,
// arguments that are no text or huge, and pages that connect and drop at
// once, hundreds of them. The server must go on, leave no call running
// with no page, hold each address to its calls at once, and leave a
// bystander's call unharmed. Exits 77 (skipped) where the chain cannot run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { callsOf, descendants, missing, processes, sleep, startChain, until, web } from './chain.mjs';

const why = missing();
if (why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

const require = createRequire(path.join(web, 'package.json'));
const { io } = require('socket.io-client');

function caller(chain, address) {
  const socket = io(`http://127.0.0.1:${chain.wetty.port}`, {
    path: '/apply/socket.io', transports: ['websocket'], reconnection: false,
    extraHeaders: address ? { 'X-Forwarded-For': address } : {},
  });
  socket.output = '';
  socket.on('data', (data) => {
    socket.output += data;
  });
  socket.on('connect_error', () => {
    socket.refused = true;
  });
  socket.started = () => socket.output.includes('\x1b[?1049h');
  return socket;
}

// The ssh clients the server runs: one per call still there.
const sshChildren = (chain) => descendants(processes(), chain.wetty.pid).length;

// A call that answers: the menu redrawn after a key, once it is at the menu.
async function answers(socket) {
  if (!(await until(() => socket.output.includes('quit to dos'), 15000))) return false;
  const before = socket.output.length;
  socket.emit('input', '\x1b[B');
  return until(() => socket.output.length > before, 5000);
}

function alive(chain) {
  return chain.wetty.child.exitCode === null && chain.wetty.child.signalCode === null;
}

test('hostile events: each dropped or taken as it should, the server and a bystander unharmed', { timeout: 90000 }, async () => {
  const chain = await startChain();
  try {
    const bystander = caller(chain, '198.51.100.1');
    const hostile = caller(chain, '198.51.100.2');
    assert.ok(await until(() => bystander.started() && hostile.started(), 15000), 'both calls start');
    const names = ['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf', '__defineGetter__',
      'isPrototypeOf', 'login', 'logout', 'data', 'unknown', ''];
    const odd = [undefined, null, 0, -1, 1e308, 'x', [], [1, 2], {}, { cols: 80 }, { __proto__: { cols: 80 } }, true];
    for (const name of names) for (const argument of odd) hostile.emit(name, argument);
    for (const [event, argument] of [['resize', { cols: -5, rows: 0 }], ['resize', { cols: 'x', rows: 'y' }],
      ['resize', { cols: 1e9, rows: 1e9 }], ['resize', { cols: 'x'.repeat(500000), rows: 25 }], ['resize', null],
      ['input', { a: 1 }], ['input', 12345], ['input', ['a']], ['input', null], ['commit', 'x'], ['commit', Infinity],
      ['commit', { valueOf: 1 }]]) {
      hostile.emit(event, argument);
    }
    // Huge text: under the socket's bound it is typed into the call (which
    // ignores what no field takes); over it the socket is closed.
    hostile.emit('input', 'z'.repeat(900000));
    await sleep(4000); // wetty's logger would end the process within 3 s of an uncaught error
    assert.ok(alive(chain), `the server is still running: ${fs.readFileSync(chain.wetty.log, 'utf8')}`);
    assert.ok(await answers(bystander), 'the bystander\'s call answers');
    assert.ok(hostile.connected && await answers(hostile), 'the hostile call is still a call');
    const huge = caller(chain, '198.51.100.3');
    assert.ok(await until(huge.started, 15000));
    huge.emit('input', 'x'.repeat(2 * 1024 * 1024));
    assert.ok(await until(() => callsOf(chain.spool) === 2, 10000), 'an oversized message ends its own call');
    assert.ok(alive(chain) && await answers(bystander), 'and nothing else');
    bystander.disconnect();
    hostile.disconnect();
    assert.ok(await until(() => callsOf(chain.spool) === 0 && sshChildren(chain) === 0, 10000), 'every call has gone');
  } finally {
    await chain.close();
  }
});

// Pages that drop 0-50 ms after connecting, in waves: while ssh is being
// started, while it logs in, as mrvgen starts. From many addresses, then
// all from one, whose calls at once must never pass the cap (10).
test('connect-and-drop races: no call left, the cap held, a bystander unharmed', { timeout: 120000 }, async () => {
  const chain = await startChain();
  try {
    const bystander = caller(chain, '203.0.113.200');
    assert.ok(await until(bystander.started, 15000), 'the bystander\'s call starts');
    const drop = (address) => new Promise((done) => {
      const socket = caller(chain, address);
      setTimeout(() => {
        socket.disconnect();
        done();
      }, Math.floor(Math.random() * 51));
    });
    const wave = async (count, addressOf) => {
      const drops = [];
      for (let i = 0; i < count; i += 1) {
        drops.push(drop(addressOf(i)));
        if (i % 20 === 19) await sleep(100); // a burst of 20 each 100 ms: light on two cores
      }
      await Promise.all(drops);
    };
    const started = Date.now();
    await wave(200, (i) => `192.0.2.${(i % 20) + 1}`);
    // One address: its calls at once, seen as the server's ssh clients
    // (less the bystander's), never more than the cap.
    let most = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        most = Math.max(most, sshChildren(chain) - 1);
        await sleep(20);
      }
    })();
    await until(() => sshChildren(chain) === 1, 20000);
    await wave(100, () => '198.51.100.77');
    const gone = await until(() => callsOf(chain.spool) === 1 && sshChildren(chain) === 1, 30000);
    sampling = false;
    await sampler;
    const settled = Date.now() - started;
    console.log(`races: 300 pages dropped 0-50 ms after connecting (200 from 20 addresses, 100 from one); ` +
      `at most ${most} calls at once from the one; all gone ${settled} ms after the first; ` +
      `${fs.readdirSync(chain.spool).length} folders left in the spool`);
    assert.ok(gone, `no call left: ${callsOf(chain.spool) - 1} mrvgen and ${sshChildren(chain) - 1} ssh remain`);
    assert.ok(most <= 10, `the cap held: ${most} calls at once from one address`);
    assert.deepEqual(fs.readdirSync(chain.spool).filter((f) => fs.readdirSync(path.join(chain.spool, f)).length === 0).length <= 1, true,
      'no empty folder left but the bystander\'s');
    assert.ok(alive(chain) && await answers(bystander), 'the bystander\'s call answers');
    // The one address's places are free again.
    const next = caller(chain, '198.51.100.77');
    assert.ok(await until(next.started, 15000), 'a new call from the address that raced');
    next.disconnect();
    bystander.disconnect();
    assert.ok(await until(() => callsOf(chain.spool) === 0, 10000), 'every call has gone');
  } finally {
    await chain.close();
  }
});
