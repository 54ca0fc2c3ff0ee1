// The web page's test as a fresh clone runs it, before anyone has run
// npm ci in contrib/web: it must skip, saying why, not fail on a package it
// cannot load. The test's files and contrib/web (less its node_modules) are
// copied into a folder of their own, as a clone lays them out.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { source } from './chain.mjs';

test('without contrib/web\'s packages the web page\'s test skips with the reason', () => {
  const clone = fs.mkdtempSync(path.join(os.tmpdir(), 'mrv-fresh-clone-'));
  try {
    fs.cpSync(path.join(source, 'tests/web'), path.join(clone, 'tests/web'), { recursive: true });
    fs.cpSync(path.join(source, 'contrib/web'), path.join(clone, 'contrib/web'), {
      recursive: true,
      filter: (from) => path.basename(from) !== 'node_modules',
    });
    fs.cpSync(path.join(source, 'formats'), path.join(clone, 'formats'), { recursive: true });
    // A browser is there (any file will do: the packages are checked next),
    // so that the reason given is the packages.
    const run = spawnSync(process.execPath, [path.join(clone, 'tests/web/page_test.mjs')], {
      env: { ...process.env, CHROMIUM: process.execPath },
      encoding: 'utf8',
      timeout: 60000,
    });
    assert.equal(run.status, 77, `status ${run.status}\n${run.stdout}${run.stderr}`);
    assert.match(run.stdout, /^skipped: contrib\/web's packages are not installed \(npm ci in contrib\/web\): no \S+$/m);
    assert.equal(run.stderr, '');
  } finally {
    fs.rmSync(clone, { recursive: true, force: true });
  }
});
