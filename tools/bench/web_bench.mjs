// SPDX-License-Identifier: MIT
// The browser edition's benchmark: the shipped page in headless Chromium, each screen for
// ten seconds, the processor time of the renderer and of all the browser's processes
// together (renderer, GPU, browser and its helpers) beside a limit page measured in the
// same run; the time from navigation to the first picture beside the fair first-picture
// limit (the game's program compiled while IndexedDB is read under a Web Lock); the gzip
// size of everything the first visit loads; and whether the game's wasm memory grew after
// its start.
//
//   node tools/bench/web_bench.mjs [--before OTHER_SITE]... [--rounds N] [--inputs N] [--size WxH] [--first-only] SITE WEB_FIXTURES
//
// tools/bench/web_bench.sh builds the page and runs it. With --before, another build's site
// (its build-web/site) is measured in the same run, the two taking turns, so that a change
// is seen beside what was; given twice or more, those sites are named before, before2 and
// so on. With --rounds, every measurement is made N times. Each screen
// is also set beside the limit page made to draw as much as that screen draws. --size
// gives the tab another size than 960 x 720 CSS pixels (at ratio 1), the limit pages too.
//
// It then plays the page as a phone does: 390 x 844 CSS pixels at device pixel ratio 3,
// touch, and Chromium's processor throttled 4 and 6 times, to see that the game keeps its
// pace there (the intro's length, the title's letters at every clock step, a game's passes
// on their schedule), how soon a touch or a key shows the hunter moved (--inputs of each,
// 20 unless told), and what each
// screen costs beside the desktop-sized page, for the other site too with --before, the
// two taking turns (--phone-rates 4,6 chooses the throttling, 0 leaves the phone out;
// --phone-only leaves out the rest).
//
// Every round times the first picture of a first visit (in a browser context of its own,
// which has no cache, no service worker and no stored lists) and of a later one, beside
// the fair limit's, in tabs opened as a player's are; --first-only measures only those: a
// minute or two where the whole benchmark takes ten.
//
// It finds its way through the screens by reading the canvas as a player looks at it.
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import { answerOptions, chase, goToMenu, press, textOf, useGlyphs, usePictureReader, waitForPicture, waitForPieces, waitForText } from '../../tests/web/lib/game_page.mjs';
import { loadGlyphs } from '../../tests/web/lib/picture.mjs';
import { scalerSource } from '../../tests/web/lib/reference_scaler.mjs';
import { descendantsOf, launchBrowser, serveFolder, waitInPage } from '../../tests/web/lib/site.mjs';
import { arrowPoint, boxOf, Fingers, tapArrow, tapKey } from '../../tests/web/lib/touch.mjs';

const { values: options, positionals } = parseArgs({ options: { before: { type: 'string', multiple: true }, rounds: { type: 'string', default: '1' },
  'phone-rates': { type: 'string', default: '4,6' }, 'phone-only': { type: 'boolean', default: false }, 'first-only': { type: 'boolean', default: false },
  inputs: { type: 'string', default: '20' }, size: { type: 'string', default: '960x720' } }, allowPositionals: true });
const phoneRates = options['phone-rates'].split(',').map(Number).filter((rate) => rate > 0);
const [site, fixtures] = positionals;
const befores = options.before ?? [];
const rounds = Number(options.rounds);
// The touches and the keys a phone's hunter is timed by, at each throttling.
const inputs = Number(options.inputs);
if (!site || !fixtures || !(rounds >= 1) || !(inputs >= 1)) {
  console.error('usage: node web_bench.mjs [--before OTHER_SITE]... [--rounds N] [--inputs N] [--phone-rates R,R] [--phone-only] [--first-only] [--size WxH] SITE WEB_FIXTURES');
  process.exit(2);
}
const kScreenSeconds = 10;
// The tab's size in CSS pixels at ratio 1 (--size WxH, 3840x2160 for a 4K display).
const [kWidth, kHeight] = options.size.split('x').map(Number);
const kViewport = { width: kWidth, height: kHeight, deviceScaleFactor: 1 };
const kPhone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
// The clock's step, and the steps the intro waits for when no key cuts it short: each
// column of the first ripple, each row of the second, and two for every place of the
// figure's three runs.
const kClockStepMs = (1000 * 65536) / 1193182;
const kIntroSteps = (260 - 50 + 1) + (110 - 60 + 1) + 3 * (250 - 40 + 1) * 2;
// A game's pass, and how many of them the runner at level 9 waits between its tries: its
// pace count runs from 1 up to the level and tries at the level.
const kPassMs = 25;
const kRunnerPasses = 9;
useGlyphs(loadGlyphs(fixtures));
const palette = JSON.parse(execFileSync(fixtures, ['palette'], { encoding: 'utf8' }));
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// Runs in the page before its own scripts: the moment of the first picture, and the wasm
// memory with every growth of it.
function watchPage() {
  window.nimboBench = { firstPicture: null, memories: [], grows: 0, puts: 0, putPixels: 0, timers: 0, frames: 0, inPicture: false,
    pictureTimes: [], inputTimes: [], rects: null, keysShown: [] };
  const bench = window.nimboBench;
  // What the page asks of the browser: the rectangles it draws, with their pixels, the
  // pictures they make (the drawings of one task), and the timers it sets.
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (bench.firstPicture === null) bench.firstPicture = performance.now();
    ++bench.puts;
    bench.putPixels += args.length >= 7 ? args[5] * args[6] : args[0].width * args[0].height;
    // The first drawing of a task starts a picture; the task's others belong to it, however
    // long a slow processor takes for them.
    if (!bench.inPicture) {
      bench.inPicture = true;
      queueMicrotask(() => (bench.inPicture = false));
      ++bench.frames;
      bench.pictureTimes.push(performance.now());
    }
    if (bench.rects && args.length >= 7) bench.rects.push({ at: performance.now(), x: args[3], y: args[4], width: args[5], height: args[6] });
    return put.apply(this, args);
  };
  // The moments of the player's touches and keys, as the page's clock has them.
  for (const type of ['pointerdown', 'keydown']) window.addEventListener(type, (event) => bench.inputTimes.push(event.timeStamp), true);
  const setTimer = window.setTimeout;
  window.setTimeout = function (...args) {
    ++bench.timers;
    return setTimer.apply(this, args);
  };
  // When the page's touch keys change: the game waits for something else from then on.
  document.addEventListener('DOMContentLoaded', () => {
    const keys = document.getElementById('keys');
    if (!keys) return;
    new MutationObserver(() => {
      const shown = [...keys.querySelectorAll('button:not([hidden])')].map((button) => button.dataset.key).join(' ');
      if (bench.keysShown.length === 0 || bench.keysShown[bench.keysShown.length - 1].shown !== shown) bench.keysShown.push({ at: performance.now(), shown });
    }).observe(keys, { subtree: true, attributes: true, attributeFilter: ['hidden'] });
  });
  const grow = WebAssembly.Memory.prototype.grow;
  WebAssembly.Memory.prototype.grow = function (...args) {
    ++window.nimboBench.grows;
    return grow.apply(this, args);
  };
  const keep = (result) => {
    const instance = result.instance ?? result;
    for (const value of Object.values(instance.exports ?? {})) {
      if (value instanceof WebAssembly.Memory) window.nimboBench.memories.push(value);
    }
    return result;
  };
  for (const name of ['instantiate', 'instantiateStreaming']) {
    const original = WebAssembly[name];
    WebAssembly[name] = (...args) => original.apply(WebAssembly, args).then(keep);
  }
}

// The canvas read back into the game's 320 x 200 colour indices: the centre of each
// enlarged picture pixel, matched to the nearest colour of the palette (each colour seen
// looked up once).
function readCanvas(palette) {
  const canvas = document.getElementById('screen');
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const dest = window.nimboReference.fitPicture(canvas.width, canvas.height).destination;
  const indexOf = new Map();
  const picture = new Uint8Array(64000);
  for (let y = 0; y < 200; ++y) {
    const cy = dest.y + Math.floor(((y + 0.5) * dest.height) / 200);
    for (let x = 0; x < 320; ++x) {
      const cx = dest.x + Math.floor(((x + 0.5) * dest.width) / 320);
      const at = (cy * canvas.width + cx) * 4;
      const colour = (data[at] << 16) | (data[at + 1] << 8) | data[at + 2];
      let best = indexOf.get(colour);
      if (best === undefined) {
        let bestDistance = Infinity;
        for (let index = 0; index < 256 && bestDistance > 0; ++index) {
          const [r, g, b] = palette[index];
          const distance = (r - data[at]) ** 2 + (g - data[at + 1]) ** 2 + (b - data[at + 2]) ** 2;
          if (distance < bestDistance) {
            bestDistance = distance;
            best = index;
          }
        }
        indexOf.set(colour, best);
      }
      picture[y * 320 + x] = best;
    }
  }
  let text = '';
  for (let i = 0; i < picture.length; i += 8192) text += String.fromCharCode(...picture.subarray(i, i + 8192));
  return btoa(text);
}

async function shownPicture(page) {
  return new Uint8Array(Buffer.from(await page.evaluate(readCanvas, palette), 'base64'));
}
usePictureReader(shownPicture);

// The renderer processes of the benchmark's own browser.
function rendererPids(chromium) {
  return descendantsOf(chromium.pid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
    } catch {
      return false;  // a process that ended meanwhile
    }
  });
}

// The processor time of the whole process, all its threads, in seconds.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}

// The processor time of the browser and of every process it started (GPU, network,
// storage, renderers), each by its process id.
function browserSeconds(chromium) {
  const spent = new Map();
  for (const pid of [chromium.pid, ...descendantsOf(chromium.pid)]) {
    try {
      spent.set(pid, cpuSeconds(pid));
    } catch {
      // A process that ended meanwhile.
    }
  }
  return spent;
}

// What the browser's processes spent between two looks: a process started meanwhile counts
// whole, one that ended meanwhile (a closed tab's renderer) not at all.
function browserSpent(before, after) {
  let seconds = 0;
  for (const [pid, spent] of after) seconds += spent - (before.get(pid) ?? 0);
  return seconds;
}

// A new tab, and the renderer process that runs it: the one that spends the second the
// tab is made to spend. (A new tab does not always get a new process: Chromium keeps one
// spare and hands it out.)
// On a phone (rate: how many times slower its processor is) the tab has the phone's screen
// and the throttled processor from its start; a tab that only watches the pace is left
// alone (findRenderer false), since the second spent would hold the game up.
async function openTab(chromium, url, { viewport = kViewport, rate = 1, findRenderer = true } = {}) {
  const page = await chromium.browser.newPage();
  await page.setViewport(viewport);
  if (rate > 1) await (await page.createCDPSession()).send('Emulation.setCPUThrottlingRate', { rate });
  await page.evaluateOnNewDocument(watchPage);
  await page.evaluateOnNewDocument(scalerSource);
  await page.goto(url, { waitUntil: 'load' });
  await waitInPage(page, () => window.nimboBench.firstPicture !== null);
  if (!findRenderer) return { page, pid: null };
  const pids = rendererPids(chromium);
  const spentBefore = pids.map(cpuSeconds);
  await page.evaluate(() => {
    const end = performance.now() + 1000;
    while (performance.now() < end);
  });
  const spent = pids.map((pid, i) => cpuSeconds(pid) - spentBefore[i]);
  const most = spent.indexOf(Math.max(...spent));
  if (spent[most] < 0.5 / rate) throw new Error(`no renderer ran the tab: ${spent.join(', ')}`);
  // The second spent holds back the page's timers; what they catch up on is not the screen's.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  return { page, pid: pids[most], chromium };
}

function counts(page) {
  return page.evaluate(() => {
    const { puts, putPixels, timers, frames } = window.nimboBench;
    return { puts, putPixels, timers, frames };
  });
}

// The renderer's processor time in per cent of a core over the screen's seconds, and what
// the page asked of the browser a second meanwhile.
async function measure(tab) {
  const countsBefore = await counts(tab.page);
  const start = cpuSeconds(tab.pid);
  const browserStart = browserSeconds(tab.chromium);
  const began = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, kScreenSeconds * 1000));
  const wall = Number(process.hrtime.bigint() - began) / 1e9;
  const cpu = (100 * (cpuSeconds(tab.pid) - start)) / wall;
  const all = (100 * browserSpent(browserStart, browserSeconds(tab.chromium))) / wall;
  const countsAfter = await counts(tab.page);
  const rate = (name) => (countsAfter[name] - countsBefore[name]) / wall;
  return { cpu, all, pictures: rate('frames'), rects: rate('puts'), pixels: rate('putPixels'), timers: rate('timers') };
}

async function memoryBytes(page) {
  return page.evaluate(() => window.nimboBench.memories.map((memory) => memory.buffer.byteLength));
}

// Everything the server was asked for during the first visit, the service worker's own
// fetches included, each file once, gzipped as a server would send it.
function firstVisitSize(log, folder) {
  const files = new Set();
  for (const match of log.matchAll(/"GET ([^ ?]*)[^ ]* HTTP\/[\d.]+" 200/g)) files.add(match[1] === '/' || match[1].endsWith('/') ? `${match[1]}index.html` : match[1]);
  let gzipBytes = 0;
  let bytes = 0;
  for (const file of files) {
    const content = readFileSync(join(folder, decodeURIComponent(file)));
    bytes += content.length;
    gzipBytes += gzipSync(content, { level: 9 }).length;
  }
  return { files: [...files].sort(), bytes, gzipBytes };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// A figure of the rounds: their median, and their range where there are more.
function withRange(values, digits, rangeDigits = digits) {
  const range = values.length > 1 ? ` (${Math.min(...values).toFixed(rangeDigits)}-${Math.max(...values).toFixed(rangeDigits)})` : '';
  return median(values).toFixed(digits) + range;
}

// A row of a Markdown table.
function line(cells) {
  return `| ${cells.join(' | ')} |`;
}

// One site's screens in one tab, each for its seconds, in the order a player meets them.
// How the benchmark plays: with the keyboard, or on a phone by touch.
function keyboardControls(page) {
  return {
    press: (key) => press(page, key),
    answer: (level, field) => answerOptions(page, level, field),
    pressArrow: (arrow) => press(page, arrow),
    async typeName(name) {
      await page.keyboard.type(name);
      await press(page, 'Enter');
    },
  };
}

function touchControls(page) {
  const fingers = new Fingers(page);
  const tap = async (key) => tapKey(page, fingers, key);
  return {
    fingers,
    press: tap,
    async answer(level, field) {
      await waitForText(page, 4, 'Level of slowlyness (0-9):');
      for (const key of [...level, 'Enter']) await tap(key);
      await waitForText(page, 7, '0-4:');
      for (const key of [...field, 'Enter']) await tap(key);
      return waitForPieces(page, (pieces) => pieces.hunter && pieces.runner, 'the hunter and the runner on the field');
    },
    pressArrow: (arrow) => tapArrow(page, fingers, arrow),
    // The phone's keyboard types into the name field, and its Enter ends the name.
    async typeName(name) {
      const field = await boxOf(page, '#name');
      await fingers.tap(field.x + field.width / 2, field.y + field.height / 2);
      await waitInPage(page, () => document.activeElement === document.getElementById('name'));
      await page.keyboard.sendCharacter(name);
      await press(page, 'Enter');
    },
  };
}

async function measureScreens(chromium, url, tabOptions = {}) {
  const game = await openTab(chromium, url, tabOptions);
  const { page } = game;
  const { press, answer, pressArrow } = tabOptions.touch ? touchControls(page) : keyboardControls(page);
  const rows = new Map();
  const startMemory = await memoryBytes(page);
  rows.set('intro ripple', await measure(game));
  await press('Escape');
  await waitForText(page, 23, 'Press (Enter)');
  await press('Enter');
  await waitForText(page, 23, 'Press (Esc) to continue');
  rows.set('title', await measure(game));
  await press('Escape');
  await waitForText(page, 1, 'Welcome!');
  rows.set('menu', await measure(game));
  await press('1');
  await answer('9', '0');
  rows.set('game at level 9', await measure(game));
  await chase(page, { pressArrow });
  rows.set('result banner', await measure(game));
  const endMemory = await memoryBytes(page);
  const grows = await page.evaluate(() => window.nimboBench.grows);
  await page.close();
  const grew = grows > 0 || endMemory.some((bytes, i) => bytes !== startMemory[i]);
  return { rows, memory: { startMemory, endMemory, grows, grew } };
}

// Clock steps in which no picture came, over the moments of the pictures.
function missedSteps(times) {
  let missed = 0;
  for (let i = 1; i < times.length; ++i) missed += Math.max(0, Math.round((times[i] - times[i - 1]) / kClockStepMs) - 1);
  return missed;
}

// The runner's pictures at level 9 against its schedule of a try every ninth pass: how
// far the schedule's length drifted, and the largest distance of a picture from it.
function scheduleOf(times) {
  const period = kRunnerPasses * kPassMs;
  const steps = times.map((t) => Math.round((t - times[0]) / period));
  const last = steps[steps.length - 1];
  const drift = last > 0 ? (100 * (times[times.length - 1] - times[0])) / (last * period) - 100 : NaN;
  const offsets = times.map((t, i) => Math.abs(t - times[0] - steps[i] * period));
  return { drift, largest: Math.max(...offsets), pictures: times.length };
}

// The page's pictures in the next seconds.
async function picturesFor(page, seconds) {
  const from = await page.evaluate(() => performance.now());
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return page.evaluate((from) => window.nimboBench.pictureTimes.filter((t) => t >= from), from);
}

// How long after each touch or key the hunter's cell was drawn: the first rectangle drawn
// after the input inside the field's top-left corner, where the hunter steps to and fro
// between the first two cells. The runner wanders, and now and then into that corner,
// where it is caught and the game ends: the input that caught it drew the result's
// banner there, not the hunter, and is sent again in a new game (controls: how the
// benchmark plays).
async function answerTimes(page, inputs, send, controls) {
  const corner = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const { destination } = window.nimboReference.fitPicture(canvas.width, canvas.height);
    return { right: destination.x + (33 * destination.width) / 320, bottom: destination.y + (22 * destination.height) / 200 };
  });
  const times = [];
  let stepsInGame = 0;
  for (let i = 0; i < inputs; ++i) {
    if (await gameOver(page)) {
      await playAgain(page, controls);
      stepsInGame = 0;
    }
    const mark = await page.evaluate(() => {
      window.nimboBench.rects = [];
      return window.nimboBench.inputTimes.length;
    });
    try {
      await send(stepsInGame++ % 2 ? 'ArrowLeft' : 'ArrowRight');
    } catch (error) {
      // The runner walked into the hunter just now, and the pad went with the game.
      if (!(await gameOver(page))) throw error;
      --i;
      continue;
    }
    // Apart by a while that falls at another moment of the pass each time.
    await new Promise((resolve) => setTimeout(resolve, 250 + 37 * (i % 7)));
    const { input, rects } = await page.evaluate((mark) => ({ input: window.nimboBench.inputTimes[mark], rects: window.nimboBench.rects }), mark);
    if (await gameOver(page)) {
      --i;
      continue;
    }
    const drawn = rects.find((rect) => rect.at > input && rect.x < corner.right && rect.y < corner.bottom);
    if (input !== undefined && drawn) times.push(drawn.at - input);
  }
  await page.evaluate(() => (window.nimboBench.rects = null));
  return { median: median(times), slowest: Math.max(...times), count: times.length, of: inputs };
}

// Whether the game waits for a key of the result (Esc) rather than for the arrows: the
// page shows the touch keys the game waits for, and shows none during a game.
async function gameOver(page) {
  return page.evaluate(() => {
    const { keysShown } = window.nimboBench;
    return keysShown.length > 0 && keysShown[keysShown.length - 1].shown !== '';
  });
}

// From the result to a new game at level 9: Esc, the name where the time is one of the
// best, the menu.
async function playAgain(page, controls) {
  await controls.press('Escape');
  const menuOrName = (shown) => textOf(shown)[0].includes('Welcome!') || textOf(shown)[7].includes('Zeichen):');
  if (!textOf(await waitForPicture(page, menuOrName, 'the menu or the name asked'))[0].includes('Welcome!')) {
    await controls.typeName('Bench');
    await waitForText(page, 1, 'Welcome!');
  }
  await controls.press('1');
  await controls.answer('9', '0');
}

// A phone's pace in a tab left alone from its start: the intro uncut, from its first
// picture to the title's wait for a key, when the page's Enter key shows; the title's letters; a game's passes; and how soon
// the hunter answers a touch on the pad and a key.
async function measurePhonePace(chromium, url, rate) {
  const { page } = await openTab(chromium, url, { viewport: kPhone, rate, findRenderer: false });
  const controls = touchControls(page);
  const start = await page.evaluate(() => window.nimboBench.firstPicture);
  const titleWaits = () => window.nimboBench.keysShown.find((change) => change.shown === 'Enter');
  await page.waitForFunction(titleWaits, { polling: 200, timeout: 3 * kIntroSteps * kClockStepMs });
  const end = (await page.evaluate(titleWaits)).at;
  const intro = { seconds: (end - start) / 1000, ideal: (kIntroSteps * kClockStepMs) / 1000 };
  await waitForText(page, 23, 'Press (Enter)');
  await controls.press('Enter');
  await waitForText(page, 23, 'Press (Esc) to continue');
  const title = await picturesFor(page, kScreenSeconds);
  await controls.press('Escape');
  await waitForText(page, 1, 'Welcome!');
  await controls.press('1');
  await controls.answer('9', '0');
  const passes = scheduleOf(await picturesFor(page, kScreenSeconds));
  const touch = await answerTimes(page, inputs, (arrow) => controls.pressArrow(arrow), controls);
  // The first key hides the touch keys, and the picture takes their room.
  await press(page, 'Shift');
  await waitInPage(page, () => !document.body.classList.contains('touch'));
  await new Promise((resolve) => setTimeout(resolve, 500));
  const key = await answerTimes(page, inputs, (arrow) => press(page, arrow), keyboardControls(page));
  const refreshMs = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame((a) => requestAnimationFrame((b) => resolve(b - a)))));
  await page.close();
  return { intro, titleMissed: missedSteps(title), titlePictures: title.length, passes, touch, key, refreshMs };
}

// A site served from its own folder below the server's, beside a copy of the limit page
// and of the fair first-picture limit, which compiles a copy of the site's program under
// a name of its own, so that its first visit finds no compiled code in the browser's cache
// as the game's first visit finds none.
function placeSite(root, name, folder) {
  const placed = join(root, name);
  execFileSync('cp', ['-r', `${folder}/.`, placed]);
  copyFileSync(fileURLToPath(new URL('web_limit.html', import.meta.url)), join(placed, 'bench-limit.html'));
  const program = readdirSync(placed).find((file) => file.endsWith('.wasm'));
  copyFileSync(join(placed, program), join(placed, 'bench-first-limit.wasm'));
  const firstLimit = readFileSync(fileURLToPath(new URL('web_first_limit.html', import.meta.url)), 'utf8');
  writeFileSync(join(placed, 'bench-first-limit.html'), firstLimit.replaceAll('../game/GAME_WASM', 'bench-first-limit.wasm'));
  return placed;
}

// The phone: its pace at each throttling and unthrottled, every round, and each screen's
// processor time beside the desktop-sized page's, for each site (with --before, the other
// sites and this one take turns, in the other order at every other turn). The pace's
// figures are the medians of the rounds, the range in brackets. The desktop-sized figures
// are the desktop rounds' where they were measured, else measured here once.
async function measurePhone(chromium, server, sites) {
  const rates = [1, ...phoneRates];
  const turns = (i) => (i % 2 ? [...sites].reverse() : sites);
  const paces = new Map(sites.map((entry) => [entry.name, rates.map(() => [])]));
  for (let round = 0; round < rounds; ++round) {
    for (const [i, rate] of rates.entries()) {
      for (const entry of turns(round * rates.length + i)) paces.get(entry.name)[i].push(await measurePhonePace(chromium, `${server.url}${entry.name}/`, rate));
    }
  }
  const cpus = new Map(sites.map((entry) => [entry.name, {}]));
  for (const [i, entry] of [...sites, ...turns(1)].entries()) {
    const phone = i >= sites.length;
    const url = `${server.url}${entry.name}/`;
    const measured = cpus.get(entry.name);
    if (phone) measured.phone = (await measureScreens(chromium, url, { viewport: kPhone, touch: true })).rows;
    else measured.desktop = entry.rounds.length > 0 ? null : (await measureScreens(chromium, url)).rows;
  }
  const columns = rates.flatMap((rate, i) => sites.map((entry) => ({ paces: paces.get(entry.name)[i],
    head: `${sites.length > 1 ? `${entry.name}: ` : ''}${rate === 1 ? 'not throttled' : `${rate}x slower`}` })));
  console.log(`\nThe phone: 390 x 844 CSS pixels at ratio 3, touch, the processor throttled by Chromium\n`);
  console.log(line(['', ...columns.map((c) => c.head), 'goal']));
  console.log(line(['---', ...columns.map(() => '---'), '---']));
  const ofRounds = (list, pick, digits) => withRange(list.map(pick), digits);
  const answerGoal = kPassMs + median(columns[0].paces.map((p) => p.refreshMs));
  const ideal = columns[0].paces[0].intro.ideal;
  console.log(line([`intro length, s (clock: ${ideal.toFixed(2)})`, ...columns.map(({ paces: list }) => `${ofRounds(list, (p) => p.intro.seconds, 2)}, ${ofRounds(list, (p) => 100 * (p.intro.seconds / ideal - 1), 2)} %`), 'within 0.5 %']));
  console.log(line([`title: clock steps without a picture in ${kScreenSeconds} s`, ...columns.map(({ paces: list }) => `${ofRounds(list, (p) => p.titleMissed, 0)} (${ofRounds(list, (p) => p.titlePictures, 0)} pictures)`), '0']));
  console.log(line(['game at level 9: the runner\'s schedule, drift / largest offset', ...columns.map(({ paces: list }) => `${ofRounds(list, (p) => p.passes.drift, 2)} % / ${ofRounds(list, (p) => p.passes.largest, 1)} ms`), `offset < one pass (${kPassMs} ms)`]));
  for (const [what, of] of [['touch on the pad', 'touch'], ['arrow key', 'key']]) {
    console.log(line([`${what} to the moved hunter drawn, ms (median / slowest of ${inputs})`, ...columns.map(({ paces: list }) => `${ofRounds(list, (p) => p[of].median, 1)} / ${ofRounds(list, (p) => p[of].slowest, 1)}${list.every((p) => p[of].count === inputs) ? '' : ` (${list.map((p) => p[of].count).join(', ')} seen)`}`),
      `<= a pass and a frame (${answerGoal.toFixed(1)} ms)`]));
  }
  // Chromium throttles by keeping the renderer busy, so the processor time of a throttled
  // tab is not the phone's; the phone does the phone-sized page's work that many times
  // slower, so its core spends that many times the unthrottled share.
  console.log(`\nProcessor time a screen, % of one core of this machine (the renderer, all its threads), and what a phone's core that many times slower spends on the phone-sized page's work\n`);
  const heads = ['screen', ...sites.flatMap((entry) => {
    const named = (what) => (sites.length > 1 ? `${entry.name}: ${what}` : what);
    return [named('desktop-sized page'), named('phone-sized page'), ...phoneRates.map((rate) => named(`a ${rate}x slower phone's core`))];
  })];
  console.log(line(heads));
  console.log(line(heads.map(() => '---')));
  for (const screen of cpus.get(sites[0].name).phone.keys()) {
    const cells = [screen];
    for (const entry of sites) {
      const measured = cpus.get(entry.name);
      const desktop = measured.desktop ? measured.desktop.get(screen).cpu : median(entry.rounds.map((r) => r.rows.get(screen).cpu));
      const phone = measured.phone.get(screen).cpu;
      cells.push(desktop.toFixed(2), phone.toFixed(2), ...phoneRates.map((rate) => (rate * phone).toFixed(1)));
    }
    console.log(line(cells));
  }
}

// The first picture as a player's tab has it. The browser opens the tab and the protocol
// only navigates it, never enabling its Runtime domain, which puppeteer enables for every
// page it drives: with it on, V8 records a detailed stack for every Error made, and the
// glue's start makes one, at the cost of parsing its whole script again (2-3 ms).
function noteFirstPicture() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.benchFirstPicture ??= performance.now();
    return put.apply(this, args);
  };
}

let tabsOpened = 0;
async function firstPictureOf(chromium, url, context = null) {
  const browserSession = await chromium.browser.target().createCDPSession();
  const blank = `about:blank#bench-tab-${++tabsOpened}`;
  const { targetId } = await browserSession.send('Target.createTarget', { url: blank, ...(context ? { browserContextId: context.id } : {}) });
  try {
    const tab = await (await chromium.browser.waitForTarget((target) => target.url() === blank)).createCDPSession();
    // The page domain runs the script given for new documents only while it is on.
    await tab.send('Page.enable');
    await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: `(${noteFirstPicture})();` });
    await tab.send('Page.navigate', { url });
    const deadline = Date.now() + 20000;
    for (;;) {
      const { result } = await tab.send('Runtime.evaluate', { expression: 'window.benchFirstPicture ?? null', returnByValue: true });
      if (result.value !== null && result.value !== undefined) return result.value;
      if (Date.now() > deadline) throw new Error(`no picture in 20 s at ${url}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  } finally {
    await browserSession.send('Target.closeTarget', { targetId });
    await browserSession.detach();
  }
}

// A returning player has kept a time: the opening visit wins a game on field 3 and enters
// a name, so that later visits load stored lists, as such a player's do.
async function keepATime(page) {
  const controls = keyboardControls(page);
  await goToMenu(page);
  await controls.press('1');
  await controls.answer('2.5', '3');
  await chase(page);
  await controls.press('Escape');
  await waitForText(page, 8, 'Dein Name (max.10 Zeichen):');
  await controls.typeName('Bench');
  await waitForText(page, 1, 'Welcome!');
}

// One round of first pictures for a site, each after the fair limit's: a first visit each
// in a fresh browser context (no cache, no service worker, no stored lists), then a later
// visit each in the shared one, whose service worker the opening visit installed and
// whose lists hold the time it kept.
async function timeFirstPictures(chromium, entry) {
  const firstIn = async (url) => {
    const context = await chromium.browser.createBrowserContext();
    try {
      return await firstPictureOf(chromium, url, context);
    } finally {
      await context.close();
    }
  };
  entry.firstLimitFirsts.push(await firstIn(`${entry.url}bench-first-limit.html`));
  entry.firsts.push(await firstIn(entry.url));
  entry.laterLimits.push(await firstPictureOf(chromium, `${entry.url}bench-first-limit.html`));
  entry.laters.push(await firstPictureOf(chromium, entry.url));
}

function firstPictureRows(sites) {
  return sites.flatMap((entry) => [[`${entry.name}, first visit`, entry.firsts, entry.firstLimitFirsts], [`${entry.name}, later visits`, entry.laters, entry.laterLimits]]);
}

// Rows of first pictures: what, the page's and its limit's, in ms after navigation.
function firstPictureTable(rows) {
  console.log('| first picture, ms after navigation | page | fair limit page (compile and lists under a lock) | ratio | goal |');
  console.log('|---|---|---|---|---|');
  const shown = (values) => (values.length > 1 ? withRange(values, 1) : values[0].toFixed(0));
  for (const [what, page, limit] of rows) {
    const ratio = median(page) / median(limit);
    console.log(line([what, shown(page), shown(limit), ratio.toFixed(2), ratio <= 1.2 ? 'met (<= 1.2)' : 'missed (<= 1.2)']));
  }
}

async function main() {
  const served = mkdtempSync(join(tmpdir(), 'nimbo-bench-site-'));
  const sites = [];
  for (const [i, folder] of befores.entries()) {
    const name = i === 0 ? 'before' : `before${i + 1}`;
    sites.push({ name, folder: placeSite(served, name, folder) });
  }
  sites.push({ name: 'now', folder: placeSite(served, 'now', site) });
  const now = sites[sites.length - 1];
  const server = await serveFolder(served, { keepLog: true });
  const chromium = await launchBrowser();
  try {
    const { browser } = chromium;
    for (const entry of sites) {
      const url = `${server.url}${entry.name}/`;
      Object.assign(entry, { url, firsts: [], firstLimitFirsts: [], laters: [], laterLimits: [] });
      const logBefore = server.log().length;
      const firstVisit = await openTab(chromium, url);
      // The first visit ends once the service worker has cached the site.
      entry.worker = await waitInPage(firstVisit.page, async () => (await navigator.serviceWorker?.getRegistration())?.active?.state === 'activated')
        .then(() => 'cached by the service worker', () => 'no service worker became active');
      entry.size = firstVisitSize(server.log().slice(logBefore), served);
      await keepATime(firstVisit.page);
      await firstVisit.page.close();
      entry.rounds = [];
    }
    if (options['first-only']) {
      for (let round = 0; round < rounds; ++round) {
        for (const entry of round % 2 ? [...sites].reverse() : sites) await timeFirstPictures(chromium, entry);
      }
      console.log(`${rounds} round${rounds > 1 ? 's' : ''}, the sites and their limits taking turns; medians, the range in brackets\n`);
      firstPictureTable(firstPictureRows(sites));
      return;
    }
    if (options['phone-only']) {
      await measurePhone(chromium, server, sites);
      return;
    }
    // The sites take turns, each after the limit page, so that a machine busier at one
    // time than another weighs on them all alike; every other round the other goes first,
    // since a tab measured later in a round was seen to cost a little more.
    const limits = [];
    // The limit page made to draw as each screen of this build draws (as many pictures a
    // second, rectangles a picture and pixels a picture): what the browser itself asks
    // for that much drawing, for comparison. Per screen, one measurement a round.
    const matchedLimits = new Map();
    for (let round = 0; round < rounds; ++round) {
      for (const entry of round % 2 ? [...sites].reverse() : sites) {
        await timeFirstPictures(chromium, entry);
        const limit = await openTab(chromium, `${server.url}${entry.name}/bench-limit.html`);
        limits.push(await measure(limit));
        await limit.page.close();
        entry.rounds.push(await measureScreens(chromium, `${server.url}${entry.name}/`));
      }
      const drawing = now.rounds[round].rows;
      for (const [screen, measured] of drawing) {
        const pictures = Math.max(measured.pictures, 0.1);
        const query = `per-second=${pictures.toFixed(2)}&rects=${(measured.rects / pictures).toFixed(2)}&pixels=${Math.round(measured.pixels / pictures)}`;
        const matched = await openTab(chromium, `${server.url}now/bench-limit.html?${query}`);
        if (!matchedLimits.has(screen)) matchedLimits.set(screen, []);
        matchedLimits.get(screen).push(await measure(matched));
        await matched.page.close();
      }
    }

    const work = (m) => `${m.pictures.toFixed(1)} / ${m.rects.toFixed(1)} / ${(m.pixels / 1000).toFixed(1)}k / ${m.timers.toFixed(1)}`;
    // `all`: the renderer, the GPU and the browser's other processes together.
    const of = (entry, screen, what) => entry.rounds.map((r) => r.rows.get(screen)[what]);
    const limitOf = (what) => limits.map((limit) => limit[what]);
    console.log(`${rounds} round${rounds > 1 ? 's' : ''}; each figure is the median of its rounds, the range in brackets;`);
    console.log('CPU in % of one core: "renderer" the tab\'s renderer alone, "all" every process of the browser together\n');
    const heads = ['screen', ...sites.map((e) => `${e.name}: renderer`), 'limit page: renderer', ...sites.map((e) => `${e.name}: all`), 'limit page: all',
      ...sites.map((e) => `${e.name}: ratio (all)`), 'goal', 'limit page drawing as this screen does: all', 'now: ratio to it',
      'now, a second: pictures / rectangles / pixels / timers', 'limit page, a second'];
    console.log(line(heads));
    console.log(line(heads.map(() => '---')));
    const limitWork = Object.fromEntries(['pictures', 'rects', 'pixels', 'timers'].map((name) => [name, median(limitOf(name))]));
    for (const screen of now.rounds[0].rows.keys()) {
      const ratios = sites.map((entry) => median(of(entry, screen, 'all')) / median(limitOf('all')));
      const nowWork = Object.fromEntries(['pictures', 'rects', 'pixels', 'timers'].map((name) => [name, median(of(now, screen, name))]));
      const matched = matchedLimits.get(screen).map((m) => m.all);
      console.log(line([screen, ...sites.map((entry) => withRange(of(entry, screen, 'cpu'), 2, 1)), withRange(limitOf('cpu'), 2, 1),
        ...sites.map((entry) => withRange(of(entry, screen, 'all'), 2, 1)), withRange(limitOf('all'), 2, 1),
        ...ratios.map((ratio) => ratio.toFixed(2)), ratios[ratios.length - 1] <= 1.2 ? 'met (<= 1.2)' : 'missed (<= 1.2)',
        withRange(matched, 2, 1), (median(of(now, screen, 'all')) / median(matched)).toFixed(2), work(nowWork), work(limitWork)]));
    }
    console.log('');
    firstPictureTable(firstPictureRows(sites));
    console.log('\n| | ' + sites.map((e) => e.name).join(' | ') + ' | goal |');
    console.log('|---|' + sites.map(() => '---|').join('') + '---|');
    console.log(line(['first visit, gzip', ...sites.map((e) => `${(e.size.gzipBytes / 1024).toFixed(1)} KB (${(e.size.bytes / 1024).toFixed(1)} KB plain, ${e.size.files.length} files)`),
      now.size.gzipBytes <= 150 * 1024 ? 'met (<= 150 KB)' : 'missed (<= 150 KB)']));
    const memoryText = (m) => `${m.startMemory.map((b) => `${b / 1048576} MiB`).join(', ')} at start, ${m.endMemory.map((b) => `${b / 1048576} MiB`).join(', ')} at the end, ${m.grows} growths`;
    console.log(line(['wasm memory', ...sites.map((e) => memoryText(e.rounds[e.rounds.length - 1].memory)),
      now.rounds.some((r) => r.memory.grew) ? 'missed (no growth)' : 'met (no growth)']));
    for (const entry of sites) console.log(`\n${entry.name}: the first visit loaded ${entry.size.files.join(' ')}; ${entry.worker}`);
    if (phoneRates.length > 0) await measurePhone(chromium, server, sites);
  } finally {
    await chromium.stop();
    await server.stop();
    rmSync(served, { recursive: true, force: true });
  }
}

await main();
