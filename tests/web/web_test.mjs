// SPDX-License-Identifier: MIT
// The browser edition in one browser engine (NIMBO_ENGINE: chromium, the default, firefox
// or webkit): the test build of the page served on this machine, played through its
// screens with real keys, its canvas held pixel for pixel to the desktop's reference
// scaler, its first tune to the desktop's tones, its best times through a reload, two
// tabs, blocked storage and a stopped server, and a whole game where the page is served
// from another host name without HTTPS.
//
//   NIMBO_ENGINE=firefox NIMBO_TEST_SITE=build-web/test-site NIMBO_WEB_FIXTURES=build/web-fixtures node --test web_test.mjs
//
// Timing in the browser is real, so the test plays as a player does: it reads the picture,
// presses a key and waits, with a deadline, for the picture to answer.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchEngine } from './lib/engines.mjs';
import {
  answerOptions, chase, compareCanvas, copySiteWithPreloads, goToMenu, keysSeen, kUUmlaut, markPuts, messageShown, openGame, press,
  putsSince, sendKey, stepsOfHold, textOf, useEngine, useGlyphs, waitForMessage, waitForPicture, waitForPictures,
  waitForPieces, waitForText,
} from './lib/game_page.mjs';
import { gridStarted, loadGlyphs } from './lib/picture.mjs';
import { kDeadlineMs, launchBrowser, serveFolder, waitInPage } from './lib/site.mjs';
import { findNotes, firstRecordedTune, heardSamples } from './lib/tones.mjs';

const site = process.env.NIMBO_TEST_SITE;
const fixtures = process.env.NIMBO_WEB_FIXTURES;
const engineName = process.env.NIMBO_ENGINE || 'chromium';
// What only Chromium's DevTools protocol reaches: downloads into a folder of each test's
// own, files handed to the page's chooser, a private window, and a site's storage spoilt,
// cleared or granted persistence from outside.
const kChromiumOnly = engineName === 'chromium' ? {} : { skip: `${engineName}: needs Chromium's DevTools protocol` };
const recordedTones = fileURLToPath(new URL('../replay/expected/tones.txt', import.meta.url));
const shippedList = (field) => readFileSync(fileURLToPath(new URL(`../../assets/highsc${field}.dat`, import.meta.url)));

let server = null;
let engine = null;
let browser = null;
// The page, served securely as the engine counts it.
let siteUrl = null;
let downloads = null;
let served = null;
let servedFolder = null;
// Every moment at which the canvas was held to the reference scaler, by name.
const moments = [];

before(async () => {
  assert.ok(site && fixtures, 'NIMBO_TEST_SITE and NIMBO_WEB_FIXTURES must be set');
  useGlyphs(loadGlyphs(fixtures));
  useEngine(engineName);
  downloads = mkdtempSync(join(tmpdir(), 'nimbo-downloads-'));
  engine = await launchEngine(engineName, { downloads });
  browser = engine.browser;
  let folder = site;
  if (browser.preloadsInSite) {
    served = mkdtempSync(join(tmpdir(), 'nimbo-site-'));
    folder = join(served, 'site');
    copySiteWithPreloads(site, folder);
  }
  servedFolder = folder;
  server = await serveFolder(folder);
  siteUrl = engine.secureUrl(server.port);
  console.log(`# ${engineName}: ${engine.version}`);
});

after(async () => {
  await engine?.stop();
  await server?.stop();
  for (const folder of [downloads, served]) if (folder) rmSync(folder, { recursive: true, force: true });
});

async function expectCanvasMatches(page, moment) {
  const result = await compareCanvas(page);
  assert.equal(result.mismatches, 0, `${moment}: ${result.mismatches} of ${result.width} x ${result.height} canvas pixels differ from the reference; first ${JSON.stringify(result.first)}`);
  // The canvas is drawn at the display's own pixels, not scaled up by the browser.
  assert.ok(Math.abs(result.width - result.cssWidth * result.ratio) <= 1 && Math.abs(result.height - result.cssHeight * result.ratio) <= 1,
    `${moment}: a ${result.width} x ${result.height} canvas shown at ${result.cssWidth} x ${result.cssHeight} CSS pixels at ratio ${result.ratio}`);
  moments.push({ moment, width: result.width, height: result.height, ratio: result.ratio });
  return result;
}

// Every picture drawn since the mark covered only part of the canvas.
async function expectOnlyChangedRectangles(page, mark, moment) {
  const puts = await putsSince(page, mark);
  assert.ok(puts.length > 0, `${moment}: nothing was drawn`);
  const whole = puts.filter((put) => put.width * put.height >= put.canvasWidth * put.canvasHeight);
  assert.equal(whole.length, 0, `${moment}: ${whole.length} of ${puts.length} drawings covered the whole canvas`);
}

// Lets the page draw the given number of pictures, each of only what changed meanwhile,
// then holds the canvas to the reference.
async function expectRedrawnInParts(page, pictures, changing, moment) {
  const mark = await markPuts(page);
  await waitForPictures(page, pictures);
  await expectOnlyChangedRectangles(page, mark, changing);
  await expectCanvasMatches(page, moment);
}

// Resizes the tab and waits until the canvas has taken its new size at the display's own
// pixels and has been drawn since.
async function resize(page, width, height, deviceScaleFactor) {
  const before = await page.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
  await page.setViewport({ width, height, deviceScaleFactor });
  await waitInPage(page, ([ratio, [oldWidth, oldHeight]]) => {
    const canvas = document.getElementById('screen');
    const box = canvas.getBoundingClientRect();
    return devicePixelRatio === ratio && (canvas.width !== oldWidth || canvas.height !== oldHeight) &&
      Math.abs(canvas.width - box.width * ratio) <= 1 && Math.abs(canvas.height - box.height * ratio) <= 1;
  }, [deviceScaleFactor, before]);
  await waitForPictures(page, 1);
}

async function skipToMenu(page, { enterTitleWith = 'Enter' } = {}) {
  await waitForPictures(page, 1);
  await goToMenu(page, { enterTitleWith });
}

// The result screen after a best time: Esc, the congratulation and its tune, then the
// name, typed by the given function, and Enter, which saves.
async function enterName(page, typeName, { beforeEnter = async () => {} } = {}) {
  await press(page, 'Escape');
  await waitForText(page, 5, 'Congratulations!!!');
  await waitForText(page, 8, 'Dein Name (max.10 Zeichen):');
  await typeName();
  await beforeEnter();
  await press(page, 'Enter');
}

// The best-times list of a field, from the menu, as [place, name, time] rows.
async function readList(page, field) {
  await press(page, '2');
  await waitForText(page, 15, 'Welches Feld (0-4): ?');
  await page.keyboard.type(String(field));
  await press(page, 'Enter');
  const shown = await waitForText(page, 20, '(Taste dr\x81cken)');
  const rows = textOf(shown)
    .slice(6, 16)
    .map((line) => /^\s*(\d+)\s*\.\s*\|\s*(.*?)\s*\|\s+(-?\d+)/.exec(line))
    .filter(Boolean)
    .map((match) => [Number(match[1]), match[2], Number(match[3])]);
  return { shown, rows };
}

async function leaveList(page) {
  await press(page, 'Space');
  await waitForText(page, 1, 'Welcome!');
}

const kJuergen = 'J\x81rgen';
let juergensTime = null;

// Downloads into a folder of its own, so that no earlier download of the same name makes
// the browser rename the new one.
async function downloadInto(page) {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  await page.click('#download-lists');
  return folder;
}

// Waits until the downloaded file has the given bytes.
async function waitForDownload(folder, name, expected) {
  const path = join(folder, name);
  const deadline = Date.now() + kDeadlineMs;
  for (;;) {
    let bytes = null;
    try {
      bytes = readFileSync(path);
    } catch {
    }
    if (bytes && bytes.equals(expected)) return;
    if (Date.now() > deadline) {
      throw new Error(`${name} was ${bytes ? `downloaded as ${JSON.stringify(bytes.subarray(0, 80).toString('latin1'))}` : 'not downloaded'}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('a download on a first visit gives the five shipped lists', kChromiumOnly, async () => {
  const page = await openGame(browser, siteUrl);
  const folder = await downloadInto(page);
  try {
    for (let field = 0; field < 5; ++field) await waitForDownload(folder, `highsc${field}.dat`, shippedList(field));
    assert.doesNotMatch(await messageShown(page), /cannot be downloaded/);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  await page.close();
});

test('a whole session: the banner, the title, the menu, the options, a chase, the result, the name and the list', async () => {
  const page = await openGame(browser, siteUrl);
  const downloading = await engine.allowDownloads(page);

  await expectCanvasMatches(page, 'the banner as it is printed');
  await expectRedrawnInParts(page, 10, 'the ripple', 'the banner rippling');

  await press(page, 'Escape');
  await waitForText(page, 23, 'Press (Enter)');
  await expectCanvasMatches(page, 'the still title');
  await press(page, 'Enter');
  await waitForText(page, 23, 'Press (Esc) to continue');
  await expectRedrawnInParts(page, 10, 'the wandering letters', 'the title\'s letters wandering');
  await press(page, 'Escape');
  await waitForText(page, 1, 'Welcome!');

  await expectRedrawnInParts(page, 5, 'the menu\'s play choice changing colour', 'the menu');
  await resize(page, 1280, 800, 1);
  await expectCanvasMatches(page, 'the menu, wider than 4:3');
  await resize(page, 600, 900, 1);
  await expectCanvasMatches(page, 'the menu, taller than 4:3');
  await resize(page, 900, 640, 1);
  await expectCanvasMatches(page, 'the menu, a little wider than 4:3');

  await press(page, '1');
  await waitForText(page, 4, 'Level of slowlyness (0-9):');
  await page.keyboard.type('9');
  await waitForText(page, 4, 'Level of slowlyness (0-9): 9');
  await expectCanvasMatches(page, 'the options with the level typed');
  await press(page, 'Enter');
  await waitForText(page, 7, '0-4:');
  await page.keyboard.type('1');
  await press(page, 'Enter');
  // The field's grid builds up line by line, one clock step each.
  await waitForPicture(page, gridStarted, 'the grid\'s first lines');
  await expectRedrawnInParts(page, 3, 'the grid lines', 'the field\'s grid building up');
  await waitForPieces(page, (pieces) => pieces.hunter && pieces.runner, 'the hunter and the runner on field 1');

  let droppedShown = false;
  let mark = null;
  const { steps, seconds } = await chase(page, {
    everyStep: async (step) => {
      if (step === 3) {
        mark = await markPuts(page);
      } else if (step === 6) {
        await expectOnlyChangedRectangles(page, mark, 'the chase');
        await expectCanvasMatches(page, 'the chase, after moves');
      } else if (step === 8) {
        // The comparison must see a changed rectangle that was not drawn.
        await page.evaluate(() => (window.nimboTest.dropRect = true));
      } else if (step === 9) {
        const dropped = await compareCanvas(page);
        await page.evaluate(() => (window.nimboTest.dropRect = false));
        assert.ok(dropped.mismatches > 0, 'the canvas matched although a changed rectangle was left out');
        droppedShown = true;
        // A resize draws the canvas anew.
        await resize(page, 1000, 700, 1);
        await expectCanvasMatches(page, 'the chase after a resize');
      }
    },
  });
  assert.ok(droppedShown, `the chase ended after ${steps} steps, before the dropped rectangle was tried`);
  await expectRedrawnInParts(page, 5, 'the win banner\'s colours', 'the win banner');

  await enterName(page, async () => {
    await expectFirstTuneAsOnTheDesktop(page);
    await page.keyboard.type('Jx');
    await press(page, 'Backspace');
    await sendKey(page, kUUmlaut);
    await page.keyboard.type('rgen');
    await waitForText(page, 8, `Dein Name (max.10 Zeichen): ${kJuergen}`);
    await expectCanvasMatches(page, 'the name typed');
    assert.equal(await page.evaluate(() => window.nimboWatch.persistAsked), 0, 'the page asked to keep its storage before a save');
  });
  await waitForText(page, 1, 'Welcome!');
  juergensTime = seconds;
  // Headless Chromium does not promise to keep a page's storage: the player hears how to
  // keep the times, once the page has asked.
  await waitForMessage(page, /does not promise to keep your best times.*home screen.*Download best times/s);
  // WebKitGTK has no way to ask (no navigator.storage): there the message alone is said.
  const canAsk = await page.evaluate(() => Boolean(navigator.storage && navigator.storage.persist));
  assert.equal(await page.evaluate(() => window.nimboWatch.persistAsked), canAsk ? 1 : 0, 'the page asked to keep its storage');

  const { rows, shown } = await readList(page, 1);
  assert.deepEqual(rows[0], [1, kJuergen, seconds], `the list of field 1:\n${textOf(shown).join('\n')}`);
  await expectCanvasMatches(page, 'the list of field 1');
  await leaveList(page);

  // The lists as the player downloads them: the same files as the desktop's, the name in
  // code page 437. Where the driver takes no downloads (WebKitGTK's), the file is read from
  // the blob the page's download link carries.
  if (!downloading) await page.evaluate(() => (window.nimboWatch.catchDownloads = true));
  await page.click('#download-lists');
  let bytes;
  if (downloading) {
    const downloaded = join(downloads, 'highsc1.dat');
    await waitForFile(downloaded);
    bytes = readFileSync(downloaded);
  } else {
    await waitInPage(page, () => Object.keys(window.nimboWatch.downloads).length === 5);
    const caught = await page.evaluate(() => window.nimboWatch.downloads);
    assert.deepEqual(Object.keys(caught).sort(), ['highsc0.dat', 'highsc1.dat', 'highsc2.dat', 'highsc3.dat', 'highsc4.dat']);
    bytes = Buffer.from(caught['highsc1.dat'], 'base64');
  }
  assert.ok(bytes.includes(Buffer.from([0x22, 0x4a, 0x81, 0x72, 0x67, 0x65, 0x6e, 0x20])), `the downloaded list: ${JSON.stringify(bytes.toString('latin1'))}`);
  await page.close();
});

// The desktop's first tune, as the replay of a whole game recorded it, against what the
// page sent to the speakers: every note's onset after the first and its pitch.
async function expectFirstTuneAsOnTheDesktop(page) {
  const expected = firstRecordedTune(recordedTones).filter((tone) => tone.hz > 0);
  const last = expected[expected.length - 1];
  const heard = findNotes(await heardSamples(page, last.start + last.sound - expected[0].start + 0.1));
  assert.ok(heard.length >= expected.length, `${heard.length} notes heard of the first tune's ${expected.length}`);
  for (let i = 0; i < expected.length; ++i) {
    const onset = expected[i].start - expected[0].start;
    const heardOnset = heard[i].onset - heard[0].onset;
    assert.ok(Math.abs(heardOnset - onset) < 0.001, `note ${i}: heard at ${heardOnset.toFixed(4)} s, played at ${onset.toFixed(4)} s`);
    assert.ok(Math.abs(heard[i].hz / expected[i].hz - 1) < 0.01, `note ${i}: heard at ${heard[i].hz.toFixed(1)} Hz, played at ${expected[i].hz} Hz`);
    assert.ok(Math.abs(heard[i].length - expected[i].sound) < 0.002, `note ${i}: sounded ${heard[i].length.toFixed(4)} s of ${expected[i].sound} s`);
  }
}

// A browser may make the file empty first and fill it from a ".part" file beside it, so
// the download is there once the file has bytes and the part file is gone.
async function waitForFile(path) {
  const deadline = Date.now() + kDeadlineMs;
  for (;;) {
    if (existsSync(path) && statSync(path).size > 0 && !existsSync(`${path}.part`)) return;
    if (Date.now() > deadline) throw new Error(`${path} was not downloaded`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('a reload keeps the best time entered', async () => {
  assert.ok(juergensTime !== null, 'the session did not enter a best time');
  const page = await openGame(browser, siteUrl);
  // Shift, a key without a character, also starts the title's letters.
  await skipToMenu(page, { enterTitleWith: 'Shift' });
  const { rows } = await readList(page, 1);
  assert.deepEqual(rows[0], [1, kJuergen, juergensTime], `the list of field 1 after a reload: ${JSON.stringify(rows)}`);
  await leaveList(page);
  await page.close();
});

// The tunes' level as the speakers heard it since the mark (a count of the tap's blocks):
// the middle of the loud samples' sizes, which for a square wave is its level, whatever
// its fades and edges do; 0 for silence.
async function levelHeardSince(page, mark) {
  return page.evaluate((mark) => {
    const sizes = [];
    for (const block of window.nimboSpeaker.blocks.slice(mark)) {
      for (const sample of block.samples) if (Math.abs(sample) > 0.001) sizes.push(Math.abs(sample));
    }
    sizes.sort((a, b) => a - b);
    return { level: sizes.length ? sizes[sizes.length >> 1] : 0, loud: sizes.length };
  }, mark);
}

// Wins a game on field 3, whose list no other test reads, and gives the level its tune
// was heard at: the name is asked once the tune has played. The name given is saved.
async function levelOfAWinsTune(page, name) {
  await press(page, '1');
  await answerOptions(page, '2.5', '3');
  await chase(page);
  const mark = await page.evaluate(() => window.nimboSpeaker.blocks.length);
  await press(page, 'Escape');
  await waitForText(page, 5, 'Congratulations!!!');
  await waitForText(page, 8, 'Dein Name (max.10 Zeichen):');
  const heard = await levelHeardSince(page, mark);
  await page.keyboard.type(name);
  await waitForText(page, 8, `Zeichen): ${name}`);
  await press(page, 'Enter');
  await waitForText(page, 1, 'Welcome!');
  return heard;
}

// The player's way to the volume: the slider takes the arrow keys, Home goes to 0, and
// Esc gives the keys back to the game.
async function setVolumeByKeys(page, volume) {
  await page.evaluate(() => document.getElementById('volume').focus());
  await press(page, 'Home');
  for (let step = 0; step < volume; ++step) await press(page, 'ArrowRight');
  await waitInPage(page, (volume) => document.getElementById('volume').value === String(volume), volume);
  await press(page, 'Escape');
  await waitInPage(page, () => document.activeElement === document.getElementById('screen'));
}

const volumeShown = (page) => page.evaluate(() => [document.getElementById('volume').value, document.getElementById('volume-shown').textContent]);

// The full level of the tunes, at volume 100 (src/platform/common/tone_synthesis.h).
const kToneLevel = 0.25;

test('the volume sets the level of the tunes, stays through a reload, and 0 plays none', async () => {
  const page = await openGame(browser, siteUrl);
  try {
    assert.deepEqual(await volumeShown(page), ['100', '100'], 'the volume on a first visit');
    await setVolumeByKeys(page, 30);
    assert.deepEqual(await volumeShown(page), ['30', '30'], 'the volume set');
    await skipToMenu(page);
    const quieter = await levelOfAWinsTune(page, 'Leise');
    assert.ok(quieter.loud > 0, 'nothing of the tune was heard at volume 30');
    assert.ok(Math.abs(quieter.level / (0.3 * kToneLevel) - 1) < 0.02, `at volume 30 the tune was heard at ${quieter.level}, not ${0.3 * kToneLevel}`);
    await page.close();

    const again = await openGame(browser, siteUrl);
    assert.deepEqual(await volumeShown(again), ['30', '30'], 'the volume after a reload');
    await skipToMenu(again);
    const kept = await levelOfAWinsTune(again, 'Leiser');
    assert.ok(Math.abs(kept.level / (0.3 * kToneLevel) - 1) < 0.02, `after a reload the tune was heard at ${kept.level}, not ${0.3 * kToneLevel}`);
    await setVolumeByKeys(again, 0);
    assert.deepEqual(await volumeShown(again), ['0', 'off'], 'the volume at 0');
    const silent = await levelOfAWinsTune(again, 'Stumm');
    assert.equal(silent.loud, 0, `at volume 0 the speakers heard ${silent.loud} samples of the tune, at ${silent.level}`);
    await again.close();
  } finally {
    // The later tests play at the volume of a first visit.
    const cleaner = await browser.newPage();
    await cleaner.goto(`${siteUrl}no-such-page`);
    await cleaner.evaluate(() => localStorage.removeItem('nimbo-volume'));
    await cleaner.close();
  }
});

// A repeat of a held key as the browser sends it. WebKit's WebDriver sends a second press
// of a held key as a press, not as a repeat, so there the repeat is dispatched in the page.
async function repeatKey(page, key) {
  if (engine.repeatsHeldKeys) {
    await page.keyboard.down(key);
    return;
  }
  await page.evaluate((key) => {
    const code = key.length === 1 ? `Key${key.toUpperCase()}` : key;
    window.dispatchEvent(new KeyboardEvent('keydown', { key, code, repeat: true, bubbles: true, cancelable: true }));
  }, key);
}

// Holds a key as a keyboard does: the press, after a quarter of a second the browser's own
// repeats 50 times a second (faster than the game's, so that counting them would show),
// and the release. How long it was held is read from the page's own clock.
async function holdKey(page, key, holdMs) {
  const before = (await keysSeen(page)).length;
  await page.keyboard.down(key);
  const start = Date.now();
  for (let next = 250; Date.now() - start < holdMs; next += 20) {
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, Math.min(start + next, start + holdMs) - Date.now())));
    if (Date.now() - start < holdMs) await repeatKey(page, key);
  }
  await page.keyboard.up(key);
  const keys = (await keysSeen(page)).slice(before).filter((seen) => seen.key === key);
  const pressed = keys.find((seen) => seen.type === 'keydown' && !seen.repeat);
  const released = keys.find((seen) => seen.type === 'keyup');
  assert.ok(pressed && released, `the page saw ${JSON.stringify(keys)}`);
  assert.ok(keys.some((seen) => seen.repeat), 'the browser sent no repeats of its own');
  return released.at - pressed.at;
}

// Moves the hunter one row down with a tap, and gives where it then stands: the tap is
// taken after every step the hold queued, so the hold's steps are all done by then.
async function stepDownAfter(page, row) {
  await press(page, 'ArrowDown');
  return (await waitForPieces(page, (pieces) => pieces.hunter && pieces.hunter.row === row + 1, `the hunter in row ${row + 1}`)).hunter;
}

// A key of the keypad with NumLock on: puppeteer's own keypad is the one without.
function keypad(character) {
  if (character === '.') return { key: '.', code: 'NumpadDecimal', keyCode: 110, text: '.', location: 3 };
  return { key: character, code: `Numpad${character}`, keyCode: 96 + Number(character), text: character, location: 3 };
}

test('every key the game knows, the keypad, and a held arrow that repeats as on the desktop', async () => {
  const page = await openGame(browser, siteUrl);
  await skipToMenu(page);
  await sendKey(page, keypad('1'));
  await waitForText(page, 4, 'Level of slowlyness (0-9):');
  // A level with a fraction makes the runner stand still in its corner.
  for (const key of ['2', '.', '5']) await sendKey(page, keypad(key));
  await waitForText(page, 4, 'Level of slowlyness (0-9): 2.5');
  await press(page, 'NumpadEnter');
  await waitForText(page, 7, '0-4:');
  await press(page, '0');
  await press(page, 'Enter');
  let { hunter } = await waitForPieces(page, (pieces) => pieces.hunter && pieces.runner, 'the pieces on the open field');
  assert.deepEqual(hunter, { row: 0, column: 0 });

  const short = await holdKey(page, 'ArrowRight', 300);
  hunter = await stepDownAfter(page, 0);
  const shortSteps = stepsOfHold(short);
  assert.ok(hunter.column >= shortSteps.fewest && hunter.column <= shortSteps.most,
    `held ${short.toFixed(0)} ms: ${hunter.column} steps, the game's repeat gives ${shortSteps.fewest} to ${shortSteps.most}`);

  const startColumn = hunter.column;
  const long = await holdKey(page, 'ArrowRight', 1000);
  hunter = await stepDownAfter(page, 1);
  const longSteps = stepsOfHold(long);
  const steps = hunter.column - startColumn;
  assert.ok(steps >= longSteps.fewest && steps <= longSteps.most,
    `held ${long.toFixed(0)} ms: ${steps} steps, the game's repeat gives ${longSteps.fewest} to ${longSteps.most}`);

  // Without NumLock the keypad is the second cursor block.
  await sendKey(page, { key: 'ArrowRight', code: 'Numpad6', keyCode: 39, location: 3 });
  await waitForPieces(page, (pieces) => pieces.hunter && pieces.hunter.column === hunter.column + 1, 'the hunter a step right by the keypad');
  await sendKey(page, { key: 'ArrowDown', code: 'Numpad2', keyCode: 40, location: 3 });
  await waitForPieces(page, (pieces) => pieces.hunter && pieces.hunter.row === hunter.row + 1, 'the hunter a step down by the keypad');
  await sendKey(page, { key: 'ArrowLeft', code: 'Numpad4', keyCode: 37, location: 3 });
  await sendKey(page, { key: 'ArrowUp', code: 'Numpad8', keyCode: 38, location: 3 });
  await waitForPieces(page, (pieces) => pieces.hunter && pieces.hunter.row === hunter.row && pieces.hunter.column === hunter.column, 'the hunter back by the keypad');

  await chase(page);
  await enterName(page, async () => {
    await page.keyboard.type('x');
    await press(page, 'Backspace');
    await page.keyboard.type('Klaus');
    await press(page, 'Space');
    // Keys without a character type nothing into a line.
    for (const key of ['F1', 'Home', 'ArrowLeft', 'Escape']) await press(page, key);
    await sendKey(page, keypad('1'));
    // A letter held shorter than the game's repeat delay types once, whatever the
    // browser repeats meanwhile.
    const held = await holdKey(page, 'a', 300);
    await waitForText(page, 8, held + 25 < 500 ? /Zeichen\): Klaus 1a$/ : /Zeichen\): Klaus 1a+$/);
  });
  await waitForText(page, 1, 'Welcome!');
  const { rows } = await readList(page, 0);
  assert.equal(rows[0][1], 'Klaus 1a', `the list of field 0: ${JSON.stringify(rows)}`);
  await leaveList(page);

  // The keys the game uses do not scroll or leave the page.
  const unhandled = (await keysSeen(page)).filter((seen) =>
    seen.type === 'keydown' && ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', ' ', 'Backspace', 'Tab'].includes(seen.key) && !seen.prevented);
  assert.deepEqual(unhandled, [], 'keys the page let the browser act on');
  await page.close();
});

test('full screen by the page\'s button', async () => {
  const page = await openGame(browser, siteUrl);
  await skipToMenu(page);
  await page.click('#fullscreen');
  await waitInPage(page, () => document.fullscreenElement !== null);
  await waitForPictures(page, 2);
  await expectCanvasMatches(page, 'the menu in full screen');
  await page.evaluate(() => document.exitFullscreen());
  await waitInPage(page, () => document.fullscreenElement === null);
  await page.close();
});

// The browser's gamepad service keeps a core busy while a page listens, so the page
// listens for a pad only once the player ticks Gamepad, and at every visit after that.
test('a gamepad plays once Gamepad is ticked, also at the next visit, and the page asks nothing of the pads before', async () => {
  const watched = () => page.evaluate(() => ({ listeners: window.nimboWatch.padListeners, reads: window.nimboWatch.padReads,
    ticked: document.getElementById('gamepad').checked }));
  let page = await openGame(browser, siteUrl);
  await press(page, 'Escape');
  await waitForText(page, 23, 'Press (Enter)');
  assert.deepEqual(await watched(), { listeners: 0, reads: 0, ticked: false }, 'before Gamepad is ticked');
  await page.click('#gamepad');
  await waitInPage(page, () => window.nimboWatch.padListeners === 1);
  // A pad with the standard layout shows itself with its first press: Start is Enter, B is Esc.
  const holdButton = (button, pressed) => page.evaluate((button, pressed) => {
    const pad = window.nimboWatch.pads[0];
    pad.buttons[button].pressed = pressed;
    pad.buttons[button].value = pressed ? 1 : 0;
  }, button, pressed);
  await page.evaluate(() => {
    window.nimboWatch.pads = [{ connected: true, axes: [0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) }];
    window.dispatchEvent(new Event('gamepadconnected'));
  });
  await holdButton(9, true);
  await waitForText(page, 23, 'Press (Esc) to continue');
  await holdButton(9, false);
  await holdButton(1, true);
  await waitForText(page, 1, 'Welcome!');
  await holdButton(1, false);
  await page.close();

  page = await openGame(browser, siteUrl);
  await waitInPage(page, () => document.getElementById('gamepad').checked && window.nimboWatch.padListeners === 1);
  await page.click('#gamepad');
  await waitInPage(page, () => window.nimboWatch.padListeners === 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('nimbo-gamepad')), null, 'unticked, the choice is gone');
  await page.close();
});

// A display with more device pixels than CSS pixels, as the browser's own setting rather
// than an emulation, which does not reach the canvas's device-pixel box.
// WebKitGTK takes a display's scale (GDK_SCALE) only when it starts, and a second
// WebKitGTK session in one run sometimes never answered at its start and spoiled the
// first session's offline copy, so there the dense display is not tried.
const kDenseDisplay = engineName === 'webkit' ? { skip: 'WebKitGTK cannot run a second session beside the first here' } : {};

test('on a display of more device pixels than CSS pixels the canvas has the display\'s pixels', kDenseDisplay, async () => {
  const dense = await launchEngine(engineName, { dense: true });
  try {
    const page = await openGame(dense.browser, siteUrl);
    await skipToMenu(page);
    await waitForPictures(page, 2);
    const { ratio } = await expectCanvasMatches(page, 'the menu on a dense display');
    assert.equal(ratio, 1.5);
  } finally {
    await dense.stop();
  }
});

// At a later visit in a window of the same size the page draws its first picture before
// it lays its text out, in the room the text took at the visit before, so the picture
// keeps its size once the text is there. A size no other test plays at, so that the
// first of these visits finds no room noted.
test('a later visit shows its text after the first picture, in the room it took before, and the picture keeps its size', async () => {
  const viewport = { width: 720, height: 640, deviceScaleFactor: 1 };
  const textShown = (page) => waitInPage(page, () => !document.documentElement.classList.contains('text-later') &&
    JSON.parse(localStorage.getItem('nimbo-text-room') || 'null')?.window?.startsWith(`${innerWidth}x${innerHeight}@`));
  const visit = async () => {
    const page = await openGame(browser, siteUrl, { viewport });
    await textShown(page);
    await waitForPictures(page, 2);
    const seen = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const heights = ['intro', 'help'].map((id) => document.getElementById(id).getBoundingClientRect().height);
      return { first: window.nimboWatch.puts[0], canvas: [canvas.width, canvas.height], heights };
    });
    await page.close();
    return seen;
  };
  const first = await visit();
  assert.equal(first.first.textLaidOut, true, 'the first visit knew no room and laid its text out before the picture');
  const later = await visit();
  assert.equal(later.first.textLaidOut, false, 'the later visit drew its first picture before the text');
  assert.deepEqual([later.first.canvasWidth, later.first.canvasHeight], first.canvas, 'the later visit\'s first picture has the size the first visit\'s had');
  assert.deepEqual(later.canvas, first.canvas, 'the picture keeps its size once the text is there');
  assert.deepEqual(later.heights, first.heights, 'the header and the footer take the room they took before');
});

// Plays a game on field 2 against a runner that stands still, to the name's question,
// and types the name.
async function winUpToTheName(page, name) {
  await page.bringToFront();
  await press(page, '1');
  await answerOptions(page, '2.5', '2');
  await chase(page);
  await press(page, 'Escape');
  await waitForText(page, 8, 'Dein Name (max.10 Zeichen):');
  await page.keyboard.type(name);
  await waitForText(page, 8, `Zeichen): ${name}`);
}

test('two tabs that each win a time keep both', async () => {
  // Both tabs load the lists before either saves, as two copies of the desktop game
  // started one after the other.
  const anna = await openGame(browser, siteUrl);
  const bert = await openGame(browser, siteUrl);
  for (const tab of [bert, anna]) {
    await tab.bringToFront();
    await skipToMenu(tab);
  }
  await winUpToTheName(anna, 'Anna');
  await winUpToTheName(bert, 'Bert');

  // The test holds the lists' lock, both tabs ask to save, and only then may they go on,
  // one after the other.
  const holder = await browser.newPage();
  await holder.goto(`${siteUrl}no-such-page`);
  await holder.evaluate(() => new Promise((held) => navigator.locks.request('nimbo-lists', () => {
    held();
    return new Promise((release) => (window.releaseLists = release));
  })));
  for (const tab of [anna, bert]) {
    await tab.bringToFront();
    await press(tab, 'Enter');
  }
  await waitInPage(holder, async () => (await navigator.locks.query()).pending.filter((lock) => lock.name === 'nimbo-lists').length >= 2);
  await holder.evaluate(() => window.releaseLists());
  for (const tab of [anna, bert]) {
    await tab.bringToFront();
    await waitForText(tab, 1, 'Welcome!');
  }

  const reader = await openGame(browser, siteUrl);
  await skipToMenu(reader);
  const { rows } = await readList(reader, 2);
  const names = rows.filter((row) => row[2] > 0).map((row) => row[1]);
  assert.deepEqual([...names].sort(), ['Anna', 'Bert'], `the list of field 2: ${JSON.stringify(rows)}`);
  assert.ok(rows[0][2] <= rows[1][2], `the list of field 2 in order: ${JSON.stringify(rows)}`);
  for (const tab of [anna, bert, holder, reader]) await tab.close();
});

// Holds the lists' Web Lock from a tab of the site without the game, until let go.
async function holdTheLists() {
  const holder = await browser.newPage();
  await holder.goto(`${siteUrl}no-such-page`);
  await holder.evaluate(() => new Promise((held) => navigator.locks.request('nimbo-lists', () => {
    held();
    return new Promise((release) => (window.releaseLists = release));
  })));
  return holder;
}

test('a tab that waits for another\'s hold of the lists says so, and Esc stops the wait and keeps the time', async () => {
  const tab = await openGame(browser, siteUrl);
  await skipToMenu(tab);
  await winUpToTheName(tab, 'Geduld');
  const holder = await holdTheLists();
  // Let go however the wait goes, so that no later test waits for this one's hold.
  const letGo = () => holder.evaluate(() => window.releaseLists && window.releaseLists());
  try {
    await tab.bringToFront();
    await press(tab, 'Enter');
    await waitForMessage(tab, /waits for it.*Esc to stop waiting/s);
    await press(tab, 'Escape');
    // The game tells in its window, as on the desktop, that the player stopped waiting, and
    // goes on with a key.
    await waitForPicture(tab, (shown) => textOf(shown).join(' ').replace(/\s+/g, ' ').includes('the player stopped waiting'), 'the stopped wait told');
    await waitForText(tab, 23, '(Taste dr\x81cken)');
    await press(tab, 'Enter');
    await waitForText(tab, 1, 'Welcome!');
    await waitForMessage(tab, /kept and saved with the next save/);
    assert.doesNotMatch(await messageShown(tab), /waits for it/, 'the wait is still shown after it ended');
  } finally {
    await letGo();
  }
  // Leaving saves the time kept.
  await press(tab, '3');
  const left = await waitForMessage(tab, /You have left the game/);
  assert.doesNotMatch(left, /kept in this browser/, 'the page claims to keep the times the browser may drop');

  const reader = await openGame(browser, siteUrl);
  await skipToMenu(reader);
  const { rows } = await readList(reader, 2);
  assert.ok(rows.some((row) => row[1] === 'Geduld' && row[2] > 0), `the list of field 2: ${JSON.stringify(rows)}`);
  for (const page of [tab, holder, reader]) await page.close();
});

test('a program that fails while it holds the lists says so, and another tab then has them', async () => {
  const failed = await openGame(browser, `${siteUrl}?nimbo-test-fail-in-hold`, { drawing: false });
  // The error stays shown; it can come before the page's watchers are in place.
  await waitInPage(failed, () => /Reload the page/.test(document.getElementById('message').textContent));
  assert.match(await messageShown(failed), /^The test's failure under the hold of the lists\.\s+Reload the page to try again\.$/);
  // The failed tab stays open: its program ended, and the lists' lock went with it.
  const next = await openGame(browser, siteUrl);
  await skipToMenu(next);
  for (const page of [failed, next]) await page.close();
});

test('a file too large or without times is answered with what it is, and the game plays on', kChromiumOnly, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-files-'));
  try {
    const huge = join(folder, 'highsc1.dat');
    writeFileSync(huge, '');
    truncateSync(huge, 100 * 1024 * 1024);
    const junkFolder = mkdtempSync(join(folder, 'junk-'));
    const junk = join(junkFolder, 'highsc3.dat');
    writeFileSync(junk, Buffer.concat([Buffer.from('PK\x03\x04\x1a'), Buffer.alloc(2000, 0x41)]));
    const page = await openGame(browser, siteUrl);
    await skipToMenu(page);
    const chooser = await page.$('#load-lists');
    await chooser.uploadFile(huge);
    await waitForMessage(page, /"highsc1\.dat" is far too large to be a best-times list/);
    await chooser.uploadFile(junk);
    const told = await waitForMessage(page, /"highsc3\.dat" holds no times, so nothing was ranked: its byte 5 of 2005 is a byte 26/);
    assert.doesNotMatch(told, /ranked into the best times/);
    // Dropped on the page: as large, made in the page.
    await page.evaluate(() => {
      const files = new DataTransfer();
      files.items.add(new File([new Uint8Array(100 * 1024 * 1024)], 'highsc0.dat'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
    });
    await waitForMessage(page, /"highsc0\.dat" is far too large to be a best-times list/);
    await press(page, '2');
    await waitForText(page, 15, 'Welches Feld (0-4): ?');
    await page.close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// A private window keeps the times only while it is open: the player hears so once a
// time is saved, here one brought in from a file. In a browser of its own: Chromium grants
// a site the player often uses persistent storage by itself, and its private windows
// inherit the grant, though they forget everything when they close.
test('a private window tells the player, at its first save, that the times may go', kChromiumOnly, async () => {
  const fresh = await launchBrowser();
  const incognito = await fresh.browser.createBrowserContext();
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-files-'));
  try {
    const list = join(folder, 'highsc1.dat');
    writeFileSync(list, `"Privat    "\r\n${'"          "\r\n'.repeat(9)}42\r\n${'0\r\n'.repeat(9)}`, 'latin1');
    const page = await openGame(incognito, siteUrl);
    await skipToMenu(page);
    await (await page.$('#load-lists')).uploadFile(list);
    await waitForMessage(page, /does not promise to keep your best times \(a private window forgets them/);
    await waitForMessage(page, /1 of the 1 times of "highsc1\.dat" is ranked into the best times/);
    const { rows } = await readList(page, 1);
    assert.deepEqual(rows[0], [1, 'Privat', 42], `the list of field 1: ${JSON.stringify(rows)}`);
  } finally {
    await incognito.close();
    await fresh.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('with storage denied the page says so and the game plays', async () => {
  const page = await openGame(browser, siteUrl, { denyStorage: true });
  await waitInPage(page, () => {
    const message = document.getElementById('message');
    return message && !message.hidden && getComputedStyle(message).display !== 'none' && message.textContent.trim() !== '';
  });
  await skipToMenu(page);
  await press(page, '1');
  const { hunter } = await answerOptions(page, '9', '0');
  await press(page, 'ArrowDown');
  await waitForPieces(page, (pieces) => pieces.hunter && pieces.hunter.row === hunter.row + 1, 'the hunter a step down');
  await page.close();
});

// Writes entries into the page's IndexedDB as the browser keeps them for it, from a tab of
// the site without the game: a path with its time, its mode and its bytes, if any.
async function putStoredEntries(own, entries) {
  const page = await own.newPage();
  await page.goto(`${siteUrl}no-such-page`);
  await page.evaluate((entries) => new Promise((done, failed) => {
    const opening = indexedDB.open('/save', 21);
    opening.onupgradeneeded = () => {
      const store = opening.result.createObjectStore('FILE_DATA');
      store.createIndex('timestamp', 'timestamp', { unique: false });
    };
    opening.onerror = () => failed(opening.error);
    opening.onsuccess = () => {
      const writing = opening.result.transaction(['FILE_DATA'], 'readwrite');
      for (const entry of entries) {
        const value = { timestamp: new Date(), mode: entry.mode };
        if (entry.contents !== undefined) value.contents = new Uint8Array(entry.contents);
        writing.objectStore('FILE_DATA').put(value, entry.path);
      }
      writing.oncomplete = () => {
        opening.result.close();
        done();
      };
      writing.onerror = () => failed(writing.error);
    };
  }), entries);
  await page.close();
}

const kFileMode = 0o100666;
const kFolderMode = 0o40777;

// Bytes of a list with one place taken, and a time that is not one.
const kPlusFive = Buffer.from(`"Plus      "\r\n${'"          "\r\n'.repeat(9)}+5\r\n${'0\r\n'.repeat(9)}`, 'latin1');

// The corners of the browser's storage, in a browser of their own: its storage is spoilt on
// purpose.
test('the browser\'s storage spoilt, dropped or cleared under the page: nothing is lost without a word', kChromiumOnly, async (t) => {
  const own = await launchBrowser();
  // A browser that promises to keep the page's storage: the page does not tell the player
  // how to keep the times.
  await own.browser.defaultBrowserContext().overridePermissions(new URL(siteUrl).origin, ['persistent-storage']);
  try {
    await t.test('broken stored lists are put aside and offered for download, and the others play on', async () => {
      await putStoredEntries(own.browser, [
        { path: '/save/highsc0.dat', mode: kFileMode, contents: [...shippedList(0)] },
        { path: '/save/highsc1.dat', mode: kFileMode, contents: [...kPlusFive] },
        { path: '/save/highsc2.dat', mode: kFileMode, contents: [...Buffer.alloc(2 * 1024 * 1024, 0x20)] },
        { path: '/save/highsc3.dat', mode: kFolderMode },
        { path: '/save/highsc4.dat', mode: kFileMode },
      ]);
      const page = await openGame(own.browser, siteUrl);
      for (const pattern of [/"highsc1\.dat": item 11, the time of place 1, reads "\+5".*"highsc1\.dat\.broken"/,
        /"highsc2\.dat" is far too large.*"highsc2\.dat\.broken"/, /"highsc3\.dat" is a folder.*"highsc3\.dat\.broken"/,
        /"highsc4\.dat" had lost its contents/]) {
        await waitForMessage(page, pattern);
      }
      await skipToMenu(page);
      const { rows } = await readList(page, 1);
      assert.ok(rows.every((row) => row[2] === 0), `field 1 starts again from the shipped list: ${JSON.stringify(rows)}`);
      await leaveList(page);
      const folder = await downloadInto(page);
      try {
        await waitForDownload(folder, 'highsc1.dat.broken', kPlusFive);
        await waitForDownload(folder, 'highsc2.dat.broken', Buffer.alloc(2 * 1024 * 1024, 0x20));
        await waitForDownload(folder, 'highsc1.dat', shippedList(1));
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
      await page.close();
      // The next visit finds the lists mended and says nothing of them.
      const again = await openGame(own.browser, siteUrl);
      await skipToMenu(again);
      const told = await again.evaluate(() => window.nimboWatch.messages);
      assert.ok(!told.some((text) => /broken|lost its contents|Reload/.test(text)), `the next visit said ${JSON.stringify(told)}`);
      await again.close();
    });

    await t.test('a tab whose storage was cleared under it stores again', async () => {
      const page = await openGame(own.browser, siteUrl);
      await skipToMenu(page);
      const session = await page.createCDPSession();
      await session.send('Storage.clearDataForOrigin', { origin: new URL(siteUrl).origin, storageTypes: 'all' });
      await winUpToTheName(page, 'Nachher');
      await press(page, 'Enter');
      await waitForText(page, 1, 'Welcome!');
      await waitForMessage(page, /this tab stores its best times again/);
      const told = await page.evaluate(() => window.nimboWatch.messages);
      assert.ok(!told.some((text) => /keeps nothing|does not promise/.test(text)), `the page said ${JSON.stringify(told)}`);

      const reader = await openGame(own.browser, siteUrl);
      await skipToMenu(reader);
      const { rows } = await readList(reader, 2);
      const names = rows.filter((row) => row[2] > 0).map((row) => row[1]);
      assert.deepEqual(names, ['Nachher'], `the list of field 2: ${JSON.stringify(rows)}`);
      await reader.close();
      await page.close();
    });

    await t.test('a store the browser dropped is told, not seeded afresh in silence', async () => {
      const page = await own.browser.newPage();
      await page.goto(`${siteUrl}no-such-page`);
      await page.evaluate(() => new Promise((done, failed) => {
        const dropping = indexedDB.deleteDatabase('/save');
        dropping.onsuccess = () => done();
        dropping.onerror = () => failed(dropping.error);
      }));
      await page.close();
      const game = await openGame(own.browser, siteUrl);
      await waitForMessage(game, /The best times this browser kept for this page are gone/);
      await skipToMenu(game);
      await game.close();
    });
  } finally {
    await own.stop();
  }
});

// Served over plain HTTP from a host name of another machine, the page is not in a
// secure context: the browser gives it neither Web Locks nor a service worker. It says
// what the player loses there, plays a whole game and keeps its time.
test('served without HTTPS from another host name the page says what it cannot do and plays a whole game', async () => {
  const url = engine.otherHostUrl(server.port);
  const page = await openGame(browser, url);
  const offered = await page.evaluate(() => ({ secure: window.isSecureContext, locks: Boolean(navigator.locks), worker: 'serviceWorker' in navigator }));
  assert.deepEqual(offered, { secure: false, locks: false, worker: false }, `${url} as the page sees it`);
  await waitInPage(page, () => !document.getElementById('message').hidden);
  const text = await page.evaluate(() => document.getElementById('message').textContent);
  assert.match(text, /no copy of the game for play without its server/, `the page said: ${text}`);
  assert.match(text, /two tabs of the game no way to take turns/, `the page said: ${text}`);
  await skipToMenu(page);
  await press(page, '1');
  await answerOptions(page, '2.5', '0');
  const { seconds } = await chase(page);
  await enterName(page, async () => {
    await page.keyboard.type('Otto');
    await waitForText(page, 8, 'Zeichen): Otto');
  });
  await waitForText(page, 1, 'Welcome!');
  const { rows } = await readList(page, 0);
  assert.deepEqual(rows[0], [1, 'Otto', seconds], `the list of field 0 at ${url}: ${JSON.stringify(rows)}`);
  await leaveList(page);
  await page.close();
});

// The first visit is one to a server of its own, on a port and so at an origin that no
// other test has visited.
test('after a first visit a new tab plays with the server stopped', async () => {
  const own = await serveFolder(servedFolder);
  try {
    const url = engine.secureUrl(own.port);
    const first = await browser.newPage();
    await first.goto(url, { waitUntil: 'load' });
    await waitInPage(first, async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated');
    // The page itself is in the offline copy before the server goes.
    await waitInPage(first, async () => Boolean(await caches.match(location.href)));
    await first.close();
    await own.stop();
    const page = await openGame(browser, url);
    await press(page, 'Escape');
    await waitForText(page, 23, 'Press (Enter)');
    await expectCanvasMatches(page, 'the still title, offline');
    await page.close();
  } finally {
    await own.stop();
  }
});

test('the canvas was held to the reference at enough moments and sizes', () => {
  const sizes = new Set(moments.map((m) => `${m.width}x${m.height}`));
  assert.ok(moments.length >= 8, `${moments.length} moments`);
  assert.ok(sizes.size >= 4, `sizes: ${[...sizes].join(', ')}`);
  if (!kDenseDisplay.skip) assert.ok(moments.some((m) => m.ratio !== 1), 'every moment had one device pixel a CSS pixel');
});
