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
  socket.on('connect_error', (error) => {
    socket.refused = error.message;
  });
  socket.on('disconnect', (reason) => {
    socket.ended = reason;
  });
  socket.started = () => socket.output.includes('\x1b[?1049h');
  return socket;
}

// How long a call may take to reach its first screen, to answer a key
// (behind whatever was typed before it), and the calls of a wave to go,
// on a loaded two-core machine.
const START_MS = 30000;
const ANSWER_MS = 20000;
const GONE_MS = 30000;

// The ssh clients the server runs: one per call still there.
const sshChildren = (chain) => descendants(processes(), chain.wetty.pid).length;

// A call that answers: the menu redrawn after a key, once it is at the menu.
async function answers(socket) {
  if (!(await until(() => socket.output.includes('quit to dos'), START_MS))) return false;
  const before = socket.output.length;
  socket.emit('input', '\x1b[B');
  return until(() => socket.output.length > before, ANSWER_MS);
}

function alive(chain) {
  return chain.wetty.child.exitCode === null && chain.wetty.child.signalCode === null;
}

test('hostile events: each dropped or taken as it should, the server and a bystander unharmed', { timeout: 120000 }, async () => {
  const chain = await startChain();
  try {
    const bystander = caller(chain, '198.51.100.1');
    const hostile = caller(chain, '198.51.100.2');
    assert.ok(await until(() => bystander.started() && hostile.started(), START_MS), 'both calls start');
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
    await until(() => !alive(chain), 4000); // wetty's logger would end it within 3 s of an uncaught error
    assert.ok(alive(chain), `the server is still running: ${fs.readFileSync(chain.wetty.log, 'utf8')}`);
    assert.ok(await answers(bystander), 'the bystander\'s call answers');
    assert.ok(hostile.connected && await answers(hostile), 'the hostile call is still a call');
    const huge = caller(chain, '198.51.100.3');
    assert.ok(await until(huge.started, START_MS), 'a third call starts');
    huge.emit('input', 'x'.repeat(2 * 1024 * 1024));
    assert.ok(await until(() => callsOf(chain.spool) === 2, GONE_MS), 'an oversized message ends its own call');
    assert.ok(alive(chain) && await answers(bystander), 'and nothing else');
    bystander.disconnect();
    hostile.disconnect();
    assert.ok(await until(() => callsOf(chain.spool) === 0 && sshChildren(chain) === 0, GONE_MS), 'every call has gone');
  } finally {
    await chain.close();
  }
});

// Pages that drop 0-50 ms after connecting, in waves: while ssh is being
// started, while it logs in, as mrvgen starts. From many addresses, then
// all from one, whose calls at once must never pass the cap (10).
test('connect-and-drop races: no call left, the cap held, a bystander unharmed', { timeout: 170000 }, async () => {
  const chain = await startChain();
  try {
    const bystander = caller(chain, '203.0.113.200');
    assert.ok(await until(bystander.started, START_MS), 'the bystander\'s call starts');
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
    const callsLeft = () => `${callsOf(chain.spool) - 1} mrvgen and ${sshChildren(chain) - 1} ssh remain` +
      (bystander.ended ? ` (the bystander's page was disconnected: ${bystander.ended})` : '');
    assert.ok(await until(() => sshChildren(chain) === 1, GONE_MS), `the first wave's calls have gone: ${callsLeft()}`);
    await wave(100, () => '198.51.100.77');
    const gone = await until(() => callsOf(chain.spool) === 1 && sshChildren(chain) === 1, GONE_MS);
    sampling = false;
    await sampler;
    const settled = Date.now() - started;
    // Each race's folder is removed by its remover once the run has gone:
    // in the end only the bystander's is left.
    const folders = () => fs.readdirSync(chain.spool);
    await until(() => folders().length === 1, GONE_MS);
    console.log(`races: 300 pages dropped 0-50 ms after connecting (200 from 20 addresses, 100 from one); ` +
      `at most ${most} calls at once from the one; all gone ${settled} ms after the first; ` +
      `${folders().length} folders left in the spool (the bystander's own)`);
    assert.ok(gone, `no call left: ${callsLeft()}`);
    assert.ok(most <= 10, `the cap held: ${most} calls at once from one address`);
    assert.equal(folders().length, 1, 'no folder left but the bystander\'s');
    assert.ok(alive(chain) && await answers(bystander), 'the bystander\'s call answers');
    // Every one of the address's places is free again: a new call starts,
    // nine more are let in beside it, and the next is refused.
    const next = caller(chain, '198.51.100.77');
    const asked = Date.now();
    await until(() => next.started() || next.refused, START_MS);
    assert.ok(!next.refused, `a new call from the address that raced is let in: refused (${next.refused})`);
    assert.ok(next.started(), `a new call from the address that raced starts: nothing in ${Date.now() - asked} ms`);
    const answered = (socket) => socket.connected || socket.refused;
    const more = Array.from({ length: 9 }, () => caller(chain, '198.51.100.77'));
    assert.ok(await until(() => more.every(answered), START_MS), 'nine more calls are let in or refused');
    assert.equal(more.filter((socket) => socket.refused).length, 0, 'all ten places are free: none of nine more refused');
    const over = caller(chain, '198.51.100.77');
    assert.ok(await until(() => answered(over), START_MS));
    assert.equal(over.refused, 'too many calls from this address', 'and the eleventh is refused');
    for (const socket of [next, ...more, over, bystander]) socket.disconnect();
    assert.ok(await until(() => callsOf(chain.spool) === 0 && sshChildren(chain) === 0, GONE_MS), 'every call has gone');
  } finally {
    await chain.close();
  }
});
