// SPDX-License-Identifier: MIT
// The game's page as the browser test drives it: opened with the test's listeners in
// place, its picture read through the test build's hooks, keys sent as a keyboard does.
import assert from 'node:assert/strict';
import { cpSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { kDeadlineMs, waitInPage } from './site.mjs';
import { arrowTowards, findPieces, readText } from './picture.mjs';
import { scalerSource } from './reference_scaler.mjs';
import { installSpeakerTap } from './tones.mjs';

// The character set the text grid is read with (loadGlyphs).
let glyphs = null;
export function useGlyphs(characterSet) {
  glyphs = characterSet;
}

export function textOf(shown) {
  return readText(shown, glyphs);
}

// How the 320 x 200 picture is read: through the test build's hooks, or, for a page
// without them (the benchmark's), from the canvas.
let readPicture = testBuildPicture;
export function usePictureReader(read) {
  readPicture = read;
}

// Runs in the page before its own scripts: notes every picture drawn into the canvas with
// the rectangle it covered, and what became of every key event once the page had it.
function installWatchers() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  window.nimboWatch = { puts: [], keys: [], persistAsked: 0, messages: [], catchDownloads: false, downloads: {} };
  // For an engine whose driver takes no downloads: with catchDownloads, a link the page
  // clicks to download a blob is not followed; the file's name and bytes, read from the
  // blob the link carries, are kept here instead.
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (!window.nimboWatch.catchDownloads || !this.download || !this.href.startsWith('blob:')) return click.call(this);
    const name = this.download;
    fetch(this.href).then((response) => response.arrayBuffer()).then((bytes) => {
      window.nimboWatch.downloads[name] = btoa(String.fromCharCode(...new Uint8Array(bytes)));
    });
  };
  // Every text the page's message showed, also those a key has hidden since.
  document.addEventListener('DOMContentLoaded', () => {
    const message = document.getElementById('message');
    new MutationObserver(() => {
      if (!message.hidden && message.textContent) window.nimboWatch.messages.push(message.textContent);
    }).observe(message, { attributes: true, childList: true, characterData: true, subtree: true });
  });
  if (typeof StorageManager != 'undefined' && StorageManager.prototype.persist) {
    const persist = StorageManager.prototype.persist;
    StorageManager.prototype.persist = function () {
      ++window.nimboWatch.persistAsked;
      return persist.call(this);
    };
  }
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, ...dirty) {
    const [x = 0, y = 0, width = image.width, height = image.height] = dirty;
    window.nimboWatch.puts.push({ x: dx + x, y: dy + y, width, height, canvasWidth: this.canvas.width, canvasHeight: this.canvas.height,
      textLaidOut: !document.documentElement.classList.contains('text-later') });
    return put.call(this, image, dx, dy, ...dirty);
  };
  // What the page asks of the browser's gamepads: how many gamepadconnected listeners it
  // keeps and how often it reads the pads, which start the browser's gamepad service; the
  // pads it reads are the test's (nimboWatch.pads), not the machine's.
  Object.assign(window.nimboWatch, { padListeners: 0, padReads: 0, pads: [] });
  const listen = window.addEventListener;
  const unlisten = window.removeEventListener;
  window.addEventListener = function (type, ...rest) {
    if (type === 'gamepadconnected') ++window.nimboWatch.padListeners;
    return listen.call(this, type, ...rest);
  };
  window.removeEventListener = function (type, ...rest) {
    if (type === 'gamepadconnected') --window.nimboWatch.padListeners;
    return unlisten.call(this, type, ...rest);
  };
  Navigator.prototype.getGamepads = function () {
    ++window.nimboWatch.padReads;
    return window.nimboWatch.pads;
  };
  for (const type of ['keydown', 'keyup']) {
    listen.call(window, type, (event) => {
      const seen = { type, key: event.key, code: event.code, repeat: event.repeat, at: performance.now() };
      window.nimboWatch.keys.push(seen);
      // Looked at once every listener has had the event.
      setTimeout(() => (seen.prevented = event.defaultPrevented), 0);
    }, true);
  }
  window.nimboPictureText = () => {
    const picture = window.nimboTest.picture();
    let text = '';
    for (let i = 0; i < picture.length; i += 8192) text += String.fromCharCode(...picture.subarray(i, i + 8192));
    return btoa(text);
  };
}

// Takes IndexedDB away from the page, as a browser that blocks storage does.
function denyStorage() {
  delete Window.prototype.indexedDB;
  delete window.indexedDB;
  Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
}

// What runs in the page before its own scripts.
const kPreloads = [installSpeakerTap, installWatchers, scalerSource];

// A copy of the site whose page runs the test's scripts first, for an engine whose
// driver cannot run them before the page's own: with "deny-storage" in its query the
// page is without storage. The offline copy keeps them too.
export function copySiteWithPreloads(site, folder) {
  cpSync(site, folder, { recursive: true });
  const page = join(folder, 'index.html');
  const scripts = kPreloads.map((preload) => (typeof preload === 'string' ? preload : `(${preload})();`)).join('\n');
  const preload = `<script>if (location.search.includes('deny-storage')) (${denyStorage})();\n${scripts}</script>`;
  // Just after the character set, which must come within the page's first bytes.
  const charset = '<meta charset="utf-8">';
  const html = readFileSync(page, 'utf8');
  assert.ok(html.includes(charset), `the page has no ${charset}`);
  writeFileSync(page, html.replace(charset, `${charset}\n${preload}`));
}

// A browser's complaint about its sound device comes at every render; once is enough to
// read, and the test's own failures stay in view.
const consoleErrorsSaid = new Set();

// Opens the game in a new tab; denyStorage takes IndexedDB away from the page; viewport
// gives the tab a phone's or a tablet's screen before the page loads; beforeLoad runs more
// of the test's own in the page before its scripts (in engines whose driver can);
// drawing false leaves out the wait for the game's first picture.
export async function openGame(browser, url, { denyStorage: withoutStorage = false, viewport = null, beforeLoad = [], drawing = true } = {}) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error' || consoleErrorsSaid.has(message.text())) return;
    consoleErrorsSaid.add(message.text());
    console.log(`page console (said once, repeats left out): ${message.text()}`);
  });
  if (browser.preloadsInSite) {
    await page.goto(withoutStorage ? `${url}?deny-storage` : url);
  } else {
    if (withoutStorage) await page.evaluateOnNewDocument(denyStorage);
    for (const preload of [...kPreloads, ...beforeLoad]) await page.evaluateOnNewDocument(preload);
    await page.goto(url, { waitUntil: 'load', timeout: kDeadlineMs });
  }
  if (!drawing) return page;
  try {
    await waitForPictures(page, 1);
  } catch (error) {
    const state = await page.evaluate(() => ({
      at: location.href, ready: document.readyState, served: Boolean(navigator.serviceWorker && navigator.serviceWorker.controller),
      shows: document.body ? document.body.innerText.slice(0, 300) : '', game: typeof Module !== 'undefined',
    })).catch((why) => String(why));
    throw new Error(`${error.message}; the page: ${JSON.stringify(state)}`);
  }
  return page;
}

export async function pictureCount(page) {
  return page.evaluate(() => (window.nimboTest ? window.nimboTest.pictures : 0));
}

// Waits until the page has drawn the given number of pictures more than it had.
export async function waitForPictures(page, more) {
  const start = await pictureCount(page);
  await waitInPage(page, (count) => window.nimboTest && window.nimboTest.pictures >= count, start + more);
}

async function testBuildPicture(page) {
  return new Uint8Array(Buffer.from(await page.evaluate(() => window.nimboPictureText()), 'base64'));
}

// The 320 x 200 picture the canvas shows now.
export async function picture(page) {
  return readPicture(page);
}

// Keys whose puppeteer names WebDriver does not know, by its own names.
const kWebDriverNames = { Space: ' ', NumpadEnter: '\ue007' };

export async function press(page, key) {
  await page.keyboard.press(sendsKeysOverDevTools ? key : kWebDriverNames[key] ?? key);
}

// Looks at the picture every 50 ms until the test on it holds, and gives the picture.
export async function waitForPicture(page, holds, what) {
  const deadline = Date.now() + kDeadlineMs;
  for (;;) {
    const shown = await picture(page);
    if (holds(shown)) return shown;
    if (Date.now() > deadline) throw new Error(`the page did not show ${what}; it shows:\n${textOf(shown).join('\n')}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Waits until a row of the text grid (1-based, as the game counts) reads as given.
export async function waitForText(page, row, pattern) {
  return waitForPicture(
    page,
    (shown) => {
      const line = textOf(shown)[row - 1];
      return typeof pattern === 'string' ? line.includes(pattern) : pattern.test(line);
    },
    `"${pattern}" in row ${row}`,
  );
}

// From the banner to the menu as a player goes: Esc to the title, a key to start its
// letters, and Esc.
export async function goToMenu(page, { enterTitleWith = 'Enter' } = {}) {
  await press(page, 'Escape');
  await waitForText(page, 23, 'Press (Enter)');
  await press(page, enterTitleWith);
  await waitForText(page, 23, 'Press (Esc) to continue');
  await press(page, 'Escape');
  await waitForText(page, 1, 'Welcome!');
}

export async function waitForPieces(page, holds, what) {
  let pieces = null;
  await waitForPicture(page, (shown) => holds((pieces = findPieces(shown))), what);
  return pieces;
}

// Answers the questions before a game and waits for the pieces on the field.
export async function answerOptions(page, level, field) {
  await waitForText(page, 4, 'Level of slowlyness (0-9):');
  await page.keyboard.type(level);
  await press(page, 'Enter');
  await waitForText(page, 7, '0-4:');
  await page.keyboard.type(field);
  await press(page, 'Enter');
  return waitForPieces(page, (pieces) => pieces.hunter && pieces.runner, 'the hunter and the runner on the field');
}

// The steps a hold of an arrow gives by the game's own repeat: the press, then a repeat
// half a second after it and 30 a second from then on while the key is held. The game
// sees the press and the release only at its next pass, 40 a second, so a repeat due
// within a pass of the release may fall either way.
export function stepsOfHold(heldMs) {
  const repeats = (ms) => (ms < 500 ? 0 : Math.floor(((ms - 500) * 30) / 1000) + 1);
  return { fewest: 1 + repeats(heldMs - 50), most: 1 + repeats(heldMs + 25) };
}

const atResult = (shown) => textOf(shown)[0].includes('You have won !!!');

// Chases the runner around the walls, a step at a time: the arrow along a shortest way,
// pressed by pressArrow (a key by default), then a wait for the hunter to stand
// elsewhere, until the result screen shows.
export async function chase(page, { everyStep = async () => {}, pressArrow = (arrow) => press(page, arrow) } = {}) {
  let steps = 0;
  let shown = await picture(page);
  while (!atResult(shown)) {
    const { hunter, runner } = findPieces(shown);
    if (!hunter || !runner) {
      shown = await waitForPicture(page, (next) => atResult(next) || (findPieces(next).hunter && findPieces(next).runner), 'the pieces or the result');
      continue;
    }
    const arrow = arrowTowards(shown, hunter, runner);
    assert.ok(arrow, `no way from ${JSON.stringify(hunter)} to ${JSON.stringify(runner)}`);
    await pressArrow(arrow);
    shown = await waitForPicture(page, (next) => {
      if (atResult(next)) return true;
      const moved = findPieces(next).hunter;
      return !moved || moved.row !== hunter.row || moved.column !== hunter.column;
    }, `the hunter's step from ${JSON.stringify(hunter)}`);
    ++steps;
    await everyStep(steps);
  }
  const seconds = Number(/In\s+(\d+)\s+seconds!/.exec(textOf(await waitForText(page, 2, 'seconds!'))[1])[1]);
  return { steps, seconds };
}

// The canvas against the reference scaler's picture of what the page says it shows,
// compared in one go inside the page, so both are of the same moment.
export async function compareCanvas(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const { width, height } = canvas;
    const shown = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const expected = window.nimboReference.referenceScale(window.nimboTest.picture(), window.nimboTest.palette(), width, height);
    let mismatches = 0;
    let first = null;
    for (let i = 0; i < expected.length; i += 4) {
      if (shown[i] !== expected[i] || shown[i + 1] !== expected[i + 1] || shown[i + 2] !== expected[i + 2] || shown[i + 3] !== expected[i + 3]) {
        if (!first) first = { x: (i / 4) % width, y: Math.floor(i / 4 / width), canvas: Array.from(shown.subarray(i, i + 4)), reference: Array.from(expected.subarray(i, i + 4)) };
        ++mismatches;
      }
    }
    const box = canvas.getBoundingClientRect();
    return { width, height, cssWidth: box.width, cssHeight: box.height, ratio: window.devicePixelRatio, mismatches, first };
  });
}

// Marks the pictures drawn so far; putsSince tells what was drawn after the mark.
export async function markPuts(page) {
  return page.evaluate(() => window.nimboWatch.puts.length);
}

export async function putsSince(page, mark) {
  return page.evaluate((mark) => window.nimboWatch.puts.slice(mark), mark);
}

export async function keysSeen(page) {
  return page.evaluate(() => window.nimboWatch.keys);
}

// Keys beyond puppeteer's US layout (a German keyboard's u-umlaut, the keypad without
// NumLock). In Chromium they go straight through the DevTools protocol, as the keyboard
// would send them; elsewhere as WebDriver's keys of the same name and place.
let sendsKeysOverDevTools = true;
export function useEngine(name) {
  sendsKeysOverDevTools = name === 'chromium';
}

function webDriverKey({ key, code = '' }) {
  const digit = /^Numpad(\d)$/.exec(code);
  if (digit && key === digit[1]) return String.fromCharCode(0xe01a + Number(digit[1]));
  if (code === 'NumpadDecimal' && key === '.') return '\ue028';
  const cursor = { Numpad4: ['ArrowLeft', '\ue058'], Numpad8: ['ArrowUp', '\ue059'], Numpad6: ['ArrowRight', '\ue05a'], Numpad2: ['ArrowDown', '\ue05b'] }[code];
  if (cursor && cursor[0] === key) return cursor[1];
  assert.equal([...key].length, 1, `no WebDriver key for ${key} (${code})`);
  return key;
}

export async function sendKey(page, { key, code, text, keyCode, location = 0, autoRepeat = false, up = true }) {
  if (!sendsKeysOverDevTools) {
    const value = webDriverKey({ key, code });
    await (up ? page.keyboard.press(value) : page.keyboard.down(value));
    return;
  }
  const session = page.keySession ?? (page.keySession = await page.createCDPSession());
  const common = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, location, isKeypad: location === 3 };
  await session.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', text, unmodifiedText: text, autoRepeat, ...common });
  if (up) await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
}

export const kUUmlaut = { key: '\u00fc', code: 'BracketLeft', text: '\u00fc', keyCode: 186 };

// The page's message over the picture, as the player reads it; empty when none is up.
export async function messageShown(page) {
  return page.evaluate(() => {
    const message = document.getElementById('message');
    return message.hidden ? '' : message.textContent;
  });
}

// Waits until the page's message has shown a text that matches the pattern, and gives
// that text: a notice may be gone again by the time the test looks.
export async function waitForMessage(page, pattern) {
  try {
    const found = await waitInPage(page, (source) => window.nimboWatch.messages.find((text) => new RegExp(source, 's').test(text)),
      pattern.source);
    // puppeteer hands back a handle of the page's value, the WebDriver client the value.
    return typeof found?.jsonValue === 'function' ? found.jsonValue() : found;
  } catch (error) {
    const shown = await page.evaluate(() => window.nimboWatch.messages);
    throw new Error(`no message ${pattern}; the page showed ${JSON.stringify(shown)}`, { cause: error });
  }
}
