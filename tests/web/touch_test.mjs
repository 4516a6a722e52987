// SPDX-License-Identifier: MIT
// The browser edition by touch alone, in headless Chromium with touch emulation, on a
// phone in portrait and a tablet in landscape: from the banner to a won game and its name
// typed through the page's text field, the options by the touch keys, the pad held and
// slid like a held arrow key, a burst of taps that neither scrolls nor zooms, the keys
// never over the picture, the sound started by the first touch and the screen kept on
// during a game only. No key of a keyboard is pressed but where the test says so.
//
//   NIMBO_TEST_SITE=build-web/test-site NIMBO_WEB_FIXTURES=build/web-fixtures node --test touch_test.mjs
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  chase, compareCanvas, openGame, stepsOfHold, textOf, useGlyphs, waitForPictures, waitForPieces, waitForText,
} from './lib/game_page.mjs';
import { loadGlyphs } from './lib/picture.mjs';
import { launchBrowser, serveFolder, waitInPage } from './lib/site.mjs';
import { arrowPoint, boxOf, Fingers, tapArrow, tapKey } from './lib/touch.mjs';

const site = process.env.NIMBO_TEST_SITE;
const fixtures = process.env.NIMBO_WEB_FIXTURES;

let server = null;

before(async () => {
  assert.ok(site && fixtures, 'NIMBO_TEST_SITE and NIMBO_WEB_FIXTURES must be set');
  useGlyphs(loadGlyphs(fixtures));
  server = await serveFolder(site);
});

after(async () => {
  await server?.stop();
});

// Runs in the page before its scripts: notes every AudioContext's states and every wake
// lock the page takes, and the moments of the touches on the pad.
function installTouchWatchers() {
  window.nimboTouch = { audio: [], locks: [], pointers: [] };
  const Original = window.AudioContext;
  window.AudioContext = class extends Original {
    constructor(...args) {
      super(...args);
      const states = [this.state];
      window.nimboTouch.audio.push(states);
      this.addEventListener('statechange', () => states.push(this.state));
    }
  };
  if (navigator.wakeLock) {
    const request = navigator.wakeLock.request.bind(navigator.wakeLock);
    navigator.wakeLock.request = async (...args) => {
      const lock = await request(...args);
      window.nimboTouch.locks.push(lock);
      return lock;
    };
  }
  for (const type of ['pointerdown', 'pointermove', 'pointerup']) {
    window.addEventListener(type, (event) => window.nimboTouch.pointers.push({ type, at: performance.now() }), true);
  }
}

// The touch keys shown now, each with its rectangle, and the canvas's.
async function layout(page) {
  return page.evaluate(() => {
    const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
    const controls = [...document.querySelectorAll('#pad, #keys button, #name')].filter(shown)
      .map((element) => ({ name: element.dataset.key || element.id, box: element.getBoundingClientRect().toJSON() }));
    return { controls, canvas: document.getElementById('screen').getBoundingClientRect().toJSON(),
             width: innerWidth, height: innerHeight };
  });
}

// The keys shown are the ones named, each at least 44 CSS pixels each way, inside the
// window, and none over the canvas.
async function expectKeys(page, names, moment) {
  const { controls, canvas, width, height } = await layout(page);
  assert.deepEqual(controls.map((control) => control.name).sort(), [...names].sort(), `${moment}: the keys shown`);
  for (const { name, box } of controls) {
    assert.ok(box.width >= 44 && box.height >= 44, `${moment}: ${name} is ${box.width} x ${box.height} CSS pixels`);
    assert.ok(box.x >= 0 && box.y >= 0 && box.right <= width && box.bottom <= height, `${moment}: ${name} at ${JSON.stringify(box)} leaves the ${width} x ${height} window`);
    const apart = box.right <= canvas.left || box.left >= canvas.right || box.bottom <= canvas.top || box.top >= canvas.bottom;
    assert.ok(apart, `${moment}: ${name} at ${JSON.stringify(box)} covers the canvas at ${JSON.stringify(canvas)}`);
  }
  return { controls, canvas };
}

// The volume is played by touch too: its slider is as large as a key, inside the window
// and beside the picture, and a touch at its middle sets it halfway.
async function expectVolumeByTouch(page, fingers, moment) {
  const { box, canvas, width, height } = await page.evaluate(() => ({
    box: document.getElementById('volume').getBoundingClientRect().toJSON(),
    canvas: document.getElementById('screen').getBoundingClientRect().toJSON(), width: innerWidth, height: innerHeight,
  }));
  assert.ok(box.width >= 44 && box.height >= 44, `${moment}: the volume is ${box.width} x ${box.height} CSS pixels`);
  assert.ok(box.x >= 0 && box.y >= 0 && box.right <= width && box.bottom <= height, `${moment}: the volume at ${JSON.stringify(box)} leaves the ${width} x ${height} window`);
  const apart = box.right <= canvas.left || box.left >= canvas.right || box.bottom <= canvas.top || box.top >= canvas.bottom;
  assert.ok(apart, `${moment}: the volume at ${JSON.stringify(box)} covers the canvas at ${JSON.stringify(canvas)}`);
  await fingers.tap(box.x + box.width / 2, box.y + box.height / 2);
  await waitInPage(page, () => Math.abs(Number(document.getElementById('volume').value) - 50) <= 5 &&
    localStorage.getItem('nimbo-volume') === document.getElementById('volume').value);
}

async function expectCanvasMatches(page, moment) {
  const result = await compareCanvas(page);
  assert.equal(result.mismatches, 0, `${moment}: ${result.mismatches} canvas pixels differ from the reference; first ${JSON.stringify(result.first)}`);
}

// Waits until the pad shows just these arrows held (a string of their keys).
function expectPadHeld(page, keys) {
  return waitInPage(page, (keys) => [...document.querySelectorAll('#pad .held')].map((arrow) => arrow.dataset.key).join(' ') === keys, keys);
}

// Holds the pad's first arrow, slides the thumb to the second without lifting it, and
// lifts it, the pad showing the arrow held each time; gives how long each was held by the
// page's own clock.
async function holdAndSlide(page, fingers, first, firstMs, second, secondMs) {
  const mark = await page.evaluate(() => window.nimboTouch.pointers.length);
  const from = await arrowPoint(page, first);
  const to = await arrowPoint(page, second);
  const start = Date.now();
  await fingers.put(1, from.x, from.y);
  // The thumb wobbles a little on its arrow, as a thumb does.
  while (Date.now() - start < firstMs) {
    await new Promise((resolve) => setTimeout(resolve, Math.min(40, Math.max(0, start + firstMs - Date.now()))));
    await fingers.move(1, from.x + ((Date.now() / 40) % 2 ? 3 : -3), from.y + 2);
  }
  await expectPadHeld(page, first);
  // The slide passes between the two arrows on its way.
  await fingers.move(1, (from.x + to.x) / 2, (from.y + to.y) / 2);
  await fingers.move(1, to.x, to.y);
  const turned = Date.now();
  await expectPadHeld(page, second);
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, turned + secondMs - Date.now())));
  await fingers.lift(1);
  await expectPadHeld(page, '');
  const pointers = await page.evaluate((mark) => window.nimboTouch.pointers.slice(mark), mark);
  const down = pointers.find((p) => p.type === 'pointerdown');
  const up = pointers.find((p) => p.type === 'pointerup');
  const moves = pointers.filter((p) => p.type === 'pointermove');
  const slid = moves[moves.length - 1];
  assert.ok(down && up && slid, `the page saw ${JSON.stringify(pointers)}`);
  return { firstHeld: slid.at - down.at, secondHeld: up.at - slid.at };
}

// Turns the screen: the page fills the window anew and the canvas has been drawn at its
// new size.
async function turn(page, viewport) {
  await page.setViewport(viewport);
  await waitInPage(page, () => {
    const canvas = document.getElementById('screen');
    return Math.abs(document.body.getBoundingClientRect().height - innerHeight) <= 1 &&
      Math.abs(canvas.width - canvas.getBoundingClientRect().width * devicePixelRatio) <= 1;
  });
  await waitForPictures(page, 2);
}

const devices = [
  { name: 'a phone in portrait', viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    turned: { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true },
    player: 'J\u00fcrgen', shown: 'J\x81rgen' },
  { name: 'a tablet in landscape', viewport: { width: 1180, height: 820, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true },
    turned: { width: 820, height: 1180, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    // The euro sign is not in the game's character set: the field drops it.
    player: 'Zo\u00eb\u20ac\u00df', shown: 'Zo\x89\xe1' },
];

for (const device of devices) {
  test(`a whole session by touch on ${device.name}`, async () => {
    // Sound only after a gesture, as a phone's browser has it.
    const chromium = await launchBrowser({ extraArgs: ['--autoplay-policy=user-gesture-required'] });
    try {
      const page = await openGame(chromium.browser, server.url, { viewport: device.viewport, beforeLoad: [installTouchWatchers] });
      const session = await page.createCDPSession();
      await session.send('Browser.setPermission', { permission: { name: 'screen-wake-lock' }, setting: 'granted', origin: new URL(server.url).origin }).catch(() => {});
      const fingers = new Fingers(page);

      // The first touch shows the keys and starts the sound.
      const canvas = await boxOf(page, '#screen');
      await fingers.tap(canvas.x + canvas.width / 2, canvas.y + canvas.height / 2);
      await waitInPage(page, () => window.nimboTouch.audio.some((states) => states.includes('running')));
      await expectKeys(page, ['Escape'], 'the banner');
      await expectVolumeByTouch(page, fingers, 'the banner');

      await tapKey(page, fingers, 'Escape');
      await waitForText(page, 23, 'Press (Enter)');
      await expectKeys(page, ['Enter'], 'the still title');
      await tapKey(page, fingers, 'Enter');
      await waitForText(page, 23, 'Press (Esc) to continue');
      await tapKey(page, fingers, 'Escape');
      await waitForText(page, 1, 'Welcome!');
      await expectKeys(page, ['1', '2', '3'], 'the menu');
      const atMenu = await page.evaluate(() => window.nimboTouch.locks.filter((lock) => !lock.released).length);
      assert.equal(atMenu, 0, 'the menu holds a wake lock');

      // A burst of fast taps on the picture, the keys and the heading: nothing scrolls,
      // zooms or is selected.
      const heading = await boxOf(page, '#intro');
      for (let i = 0; i < 12; ++i) {
        await fingers.tap(canvas.x + 20 + i, canvas.y + canvas.height / 2);
        await fingers.tap(heading.x + heading.width / 2, heading.y + heading.height / 2);
      }
      const still = await page.evaluate(() => ({ x: scrollX, y: scrollY, top: document.scrollingElement.scrollTop,
        scale: visualViewport.scale, offset: visualViewport.offsetTop, selected: String(getSelection()) }));
      assert.deepEqual(still, { x: 0, y: 0, top: 0, scale: 1, offset: 0, selected: '' }, 'after a burst of taps');

      await tapKey(page, fingers, '1');
      await waitForText(page, 4, 'Level of slowlyness (0-9):');
      const numberKeys = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'Backspace', 'Enter'];
      await expectKeys(page, numberKeys, 'the options');
      // 12 is out of range: asked again at the same place, where the new answer writes
      // over the old one's cells.
      await tapKey(page, fingers, '1');
      await tapKey(page, fingers, '2');
      await waitForText(page, 4, 'Level of slowlyness (0-9): 12');
      await tapKey(page, fingers, 'Enter');
      await tapKey(page, fingers, '5');
      await waitForText(page, 4, '(0-9): 52');
      await tapKey(page, fingers, 'Backspace');
      await waitForText(page, 4, /\(0-9\): {2}2/);
      await tapKey(page, fingers, '9');
      await waitForText(page, 4, '(0-9): 92');
      await tapKey(page, fingers, 'Enter');
      await waitForText(page, 7, '0-4:');
      await tapKey(page, fingers, '0');
      await tapKey(page, fingers, 'Enter');
      let { hunter } = await waitForPieces(page, (pieces) => pieces.hunter && pieces.runner, 'the pieces on the open field');
      await expectKeys(page, ['pad'], 'the game');
      await waitInPage(page, () => window.nimboTouch.locks.some((lock) => !lock.released));

      // The pad held to the right, then slid down: the steps of a held arrow key each
      // way, and none once it is let go.
      const { firstHeld, secondHeld } = await holdAndSlide(page, fingers, 'ArrowRight', 1000, 'ArrowDown', 700);
      const afterSlide = (await waitForPictures(page, 3), await waitForPieces(page, (pieces) => pieces.hunter, 'the hunter')).hunter;
      const across = stepsOfHold(firstHeld);
      const down = stepsOfHold(secondHeld);
      assert.ok(afterSlide.column - hunter.column >= across.fewest && afterSlide.column - hunter.column <= across.most,
        `held right ${firstHeld.toFixed(0)} ms: ${afterSlide.column - hunter.column} steps, a held key gives ${across.fewest} to ${across.most}`);
      assert.ok(afterSlide.row - hunter.row >= down.fewest && afterSlide.row - hunter.row <= down.most,
        `held down ${secondHeld.toFixed(0)} ms: ${afterSlide.row - hunter.row} steps, a held key gives ${down.fewest} to ${down.most}`);
      await waitForPictures(page, 4);
      hunter = (await waitForPieces(page, (pieces) => pieces.hunter, 'the hunter')).hunter;
      assert.deepEqual(hunter, afterSlide, 'the hunter went on after the pad was let go');

      // A key hides the touch keys, the next touch brings them back.
      await page.keyboard.press('Shift');
      await waitInPage(page, () => !document.body.classList.contains('touch'));
      await fingers.tap(canvas.x + 5, canvas.y + 5);
      await waitInPage(page, () => document.body.classList.contains('touch'));

      // Turned, the game goes on and the picture follows, the keys beside it.
      await turn(page, device.turned);
      await expectCanvasMatches(page, 'the game turned');
      await expectKeys(page, ['pad'], 'the game turned');
      const { seconds } = await chase(page, { pressArrow: (arrow) => tapArrow(page, fingers, arrow) });
      await turn(page, device.viewport);
      await expectKeys(page, ['Escape'], 'the result');
      assert.ok(await page.evaluate(() => window.nimboTouch.locks.some((lock) => !lock.released)), 'the result holds no wake lock');
      await tapKey(page, fingers, 'Escape');
      await waitForText(page, 8, 'Dein Name (max.10 Zeichen):');
      const { canvas: pictureAtName } = await expectKeys(page, ['name', 'Enter'], 'the name');
      // The phone's keyboard types into the field; its Enter ends the name and closes it.
      const field = await boxOf(page, '#name');
      await fingers.tap(field.x + field.width / 2, field.y + field.height / 2);
      await waitInPage(page, () => document.activeElement === document.getElementById('name'));
      await page.keyboard.sendCharacter(device.player.slice(0, 2));
      await page.keyboard.sendCharacter('x');
      await page.keyboard.press('Backspace');
      await page.keyboard.sendCharacter(device.player.slice(2));
      await waitForText(page, 8, `Zeichen): ${device.shown}`);
      assert.equal(await page.$eval('#name', (field) => field.value), device.player.replace('\u20ac', ''), 'the name field');
      assert.ok(pictureAtName.bottom <= (await page.evaluate(() => visualViewport.height)), 'the picture left the view');
      await page.keyboard.press('Enter');
      await waitForText(page, 1, 'Welcome!');
      assert.ok(await page.evaluate(() => document.activeElement !== document.getElementById('name')), 'the name field kept the keyboard');
      assert.equal(await page.evaluate(() => window.nimboTouch.locks.filter((lock) => !lock.released).length), 0, 'the menu holds a wake lock');

      // The list shows the name at its place.
      await tapKey(page, fingers, '2');
      await waitForText(page, 15, 'Welches Feld (0-4): ?');
      await tapKey(page, fingers, '0');
      await tapKey(page, fingers, 'Enter');
      const list = textOf(await waitForText(page, 20, '(Taste dr\x81cken)'));
      const rows = list.slice(6, 16).map((line) => /^\s*(\d+)\s*\.\s*\|\s*(.*?)\s*\|\s+(-?\d+)/.exec(line)).filter(Boolean)
        .map((match) => ({ place: Number(match[1]), name: match[2], time: Number(match[3]) }));
      const entry = rows.find((row) => row.name === device.shown);
      const place = 1 + rows.filter((row) => row.time > 0 && row.time <= seconds && row.name !== device.shown).length;
      assert.ok(entry && entry.time === seconds && entry.place === place, `${seconds} s at place ${place} in the list of field 0:\n${list.join('\n')}`);
      await expectKeys(page, ['Enter'], 'the list');
      await tapKey(page, fingers, 'Enter');
      await waitForText(page, 1, 'Welcome!');
      await page.close();
    } finally {
      await chromium.stop();
    }
  });
}

// Keyboard players reach the page's buttons: Tab leaves the picture for them with the
// focus shown, Shift+Tab and Esc come back, the last button lets the focus leave the page,
// and only while the game reads a typed line is a tab the game's.
test('Tab reaches the buttons and back, and types a tab into a line', async () => {
  const chromium = await launchBrowser();
  try {
    const page = await openGame(chromium.browser, server.url);
    const focused = () => page.evaluate(() => {
      const element = document.activeElement;
      const shown = element && element !== document.body && element.matches(':focus-visible') &&
        getComputedStyle(element.matches('input') ? element.nextElementSibling || element.parentElement : element).outlineStyle !== 'none';
      return { id: element ? element.id : null, shown };
    });
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(), { id: 'screen', shown: true }, 'the first Tab');
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(), { id: 'fullscreen', shown: true }, 'the second Tab');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.deepEqual(await focused(), { id: 'screen', shown: true }, 'Shift+Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.deepEqual(await focused(), { id: 'download-lists', shown: true }, 'Tab to the second button');
    // Esc on a button goes back to the game; the banner stays.
    await page.keyboard.press('Escape');
    assert.equal((await focused()).id, 'screen', 'Esc on a button');
    await waitForText(page, 11, 'Torvik Blans presents');
    for (let i = 0; i < 3; ++i) await page.keyboard.press('Tab');
    assert.equal((await focused()).id, 'load-lists', 'Tab to the lists\' last button');
    for (const id of ['gamepad', 'todays-runner', 'board-agree', 'board-link']) {
      await page.keyboard.press('Tab');
      assert.equal((await focused()).id, id, 'Tab on to the gamepad\'s box and the board\'s controls');
    }
    await page.keyboard.press('Tab');
    assert.equal((await focused()).id, 'volume', 'Tab on to the volume');
    await page.keyboard.press('Tab');
    assert.ok(['', null].includes((await focused()).id), `the focus stayed in the page: ${JSON.stringify(await focused())}`);

    await page.keyboard.press('Escape');
    await waitForText(page, 23, 'Press (Enter)');
    await page.keyboard.press('Enter');
    await waitForText(page, 23, 'Press (Esc) to continue');
    await page.keyboard.press('Escape');
    await waitForText(page, 1, 'Welcome!');
    await page.keyboard.press('1');
    await waitForText(page, 4, 'Level of slowlyness (0-9):');
    const before = await focused();
    await page.keyboard.press('Tab');
    await page.keyboard.type('9');
    // The tab is typed and shows as a blank before the answer, which it leaves as it is.
    await waitForText(page, 4, /\(0-9\): {2}9/);
    assert.deepEqual(await focused(), before, 'a Tab in a typed line moved the focus');
    await page.keyboard.press('Enter');
    await waitForText(page, 7, '0-4:');
    await page.close();
  } finally {
    await chromium.stop();
  }
});
