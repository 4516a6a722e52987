// SPDX-License-Identifier: MIT
// The browser test's reference scaler must give, byte for byte, what the desktop's gives:
// both scale the same pictures at sizes below, at and between the whole factors, at odd
// sizes and with bars either way.
//   node --test reference_scaler_test.mjs   (NIMBO_WEB_FIXTURES: the web-fixtures program)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fitPicture, referenceScale } from './lib/reference_scaler.mjs';

const fixtures = process.env.NIMBO_WEB_FIXTURES;

// A fixed pseudo-random sequence, so that a failure can be looked at again.
function randomBytes(length, seed) {
  const bytes = new Uint8Array(length);
  let state = seed >>> 0;
  for (let i = 0; i < length; ++i) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

// Noise in the top half (every pixel differs from its neighbours, the hardest case for
// the smoothing), and below it blocks of every colour with single-pixel lines between.
function testPicture() {
  const picture = randomBytes(64000, 7);
  for (let y = 100; y < 200; ++y) {
    for (let x = 0; x < 320; ++x) picture[y * 320 + x] = x % 5 === 0 || y % 7 === 0 ? 255 - x : (x >> 3) + 40 * (y >> 4);
  }
  return picture;
}

const sizes = [
  [320, 200], [320, 240], [200, 150], [333, 251], [639, 479], [640, 480], [641, 481], [960, 720],
  [1000, 700], [1366, 768], [1280, 1024], [1917, 1081], [1200, 1800],
];

test('the JavaScript reference scaler gives what the desktop reference scaler gives', { skip: !fixtures && 'NIMBO_WEB_FIXTURES is not set' }, () => {
  const work = mkdtempSync(join(tmpdir(), 'nimbo-scaler-'));
  try {
    const picture = testPicture();
    const palette = randomBytes(1024, 11);
    writeFileSync(join(work, 'picture'), picture);
    writeFileSync(join(work, 'palette'), palette);
    for (const [width, height] of sizes) {
      const out = join(work, `${width}x${height}`);
      execFileSync(fixtures, ['scale', join(work, 'picture'), join(work, 'palette'), `${width}x${height}`, out]);
      const desktop = new Uint8Array(readFileSync(out));
      const browser = referenceScale(picture, palette, width, height);
      assert.equal(browser.length, desktop.length, `${width} x ${height}: length`);
      const first = browser.findIndex((value, i) => value !== desktop[i]);
      assert.equal(first, -1, `${width} x ${height}: first differing byte ${first} (pixel ${Math.floor(first / 4)})`);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('the layout keeps 4:3 and enlarges by whole factors', () => {
  assert.deepEqual(fitPicture(960, 720), { scaleX: 3, scaleY: 3, destination: { x: 0, y: 0, width: 960, height: 720 } });
  assert.deepEqual(fitPicture(1920, 1080), { scaleX: 4, scaleY: 5, destination: { x: 240, y: 0, width: 1440, height: 1080 } });
  assert.deepEqual(fitPicture(800, 1000), { scaleX: 2, scaleY: 3, destination: { x: 0, y: 200, width: 800, height: 600 } });
});
