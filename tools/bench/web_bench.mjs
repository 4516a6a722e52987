// SPDX-License-Identifier: MIT
// The browser edition's benchmark: the shipped page in headless Chromium, each screen for
// ten seconds, the renderer's processor time beside a limit page measured in the same run;
// the time from navigation to the first picture; the gzip size of everything the first
// visit loads; and whether the game's wasm memory grew after its start.
//
//   node tools/bench/web_bench.mjs SITE WEB_FIXTURES      (tools/bench/web_bench.sh runs it)
//
// It finds its way through the screens by reading the canvas as a player looks at it.
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { arrowTowards, findPieces, loadGlyphs, readText, showsField } from '../../tests/web/lib/picture.mjs';
import { fitPicture } from '../../tests/web/lib/reference_scaler.mjs';
import { launchBrowser, serveFolder, waitInPage } from '../../tests/web/lib/site.mjs';

const [site, fixtures] = process.argv.slice(2);
if (!site || !fixtures) {
  console.error('usage: node web_bench.mjs SITE WEB_FIXTURES');
  process.exit(2);
}
const kScreenSeconds = 10;
const kViewport = { width: 960, height: 720, deviceScaleFactor: 1 };
const glyphs = loadGlyphs(fixtures);
const palette = JSON.parse(execFileSync(fixtures, ['palette'], { encoding: 'utf8' }));
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// Runs in the page before its own scripts: the moment of the first picture, and the wasm
// memory with every growth of it.
function watchPage() {
  window.nimboBench = { firstPicture: null, memories: [], grows: 0, puts: 0, putPixels: 0, timers: 0, frames: 0, lastFrameAt: 0 };
  const bench = window.nimboBench;
  // What the page asks of the browser: the rectangles it draws, with their pixels, the
  // pictures they make (the drawings of one task), and the timers it sets.
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (bench.firstPicture === null) bench.firstPicture = performance.now();
    ++bench.puts;
    bench.putPixels += args.length >= 7 ? args[5] * args[6] : args[0].width * args[0].height;
    if (performance.now() - bench.lastFrameAt > 1) ++bench.frames;
    bench.lastFrameAt = performance.now();
    return put.apply(this, args);
  };
  const setTimer = window.setTimeout;
  window.setTimeout = function (...args) {
    ++bench.timers;
    return setTimer.apply(this, args);
  };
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
// enlarged picture pixel, matched to the nearest colour of the palette.
function readCanvas(palette, layout) {
  const canvas = document.getElementById('screen');
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const dest = layout.destination;
  const picture = new Uint8Array(64000);
  for (let y = 0; y < 200; ++y) {
    const cy = dest.y + Math.floor(((y + 0.5) * dest.height) / 200);
    for (let x = 0; x < 320; ++x) {
      const cx = dest.x + Math.floor(((x + 0.5) * dest.width) / 320);
      const at = (cy * canvas.width + cx) * 4;
      let best = 0;
      let bestDistance = Infinity;
      for (let index = 0; index < 256; ++index) {
        const [r, g, b] = palette[index];
        const distance = (r - data[at]) ** 2 + (g - data[at + 1]) ** 2 + (b - data[at + 2]) ** 2;
        if (distance < bestDistance) {
          bestDistance = distance;
          best = index;
          if (distance === 0) break;
        }
      }
      picture[y * 320 + x] = best;
    }
  }
  let text = '';
  for (let i = 0; i < picture.length; i += 8192) text += String.fromCharCode(...picture.subarray(i, i + 8192));
  return btoa(text);
}

async function shownPicture(page) {
  const size = await page.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
  const text = await page.evaluate(readCanvas, palette, fitPicture(size[0], size[1]));
  return new Uint8Array(Buffer.from(text, 'base64'));
}

async function waitForScreen(page, holds, what) {
  const deadline = Date.now() + 60_000;
  for (;;) {
    const picture = await shownPicture(page);
    if (holds(picture, readText(picture, glyphs))) return picture;
    if (Date.now() > deadline) throw new Error(`the page did not show ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function rendererPids() {
  const pids = new Set();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('--type=renderer')) pids.add(Number(entry));
    } catch {
      // A process that ended meanwhile.
    }
  }
  return pids;
}

// The processor time of the whole process, all its threads, in seconds.
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}

// A new tab, and the renderer process that runs it: the one that spends the second the
// tab is made to spend. (A new tab does not always get a new process: Chromium keeps one
// spare and hands it out.)
async function openTab(browser, url) {
  const page = await browser.newPage();
  await page.setViewport(kViewport);
  await page.evaluateOnNewDocument(watchPage);
  await page.goto(url, { waitUntil: 'load' });
  await waitInPage(page, () => window.nimboBench.firstPicture !== null);
  const firstPicture = await page.evaluate(() => window.nimboBench.firstPicture);
  const pids = [...rendererPids()];
  const before = pids.map(cpuSeconds);
  await page.evaluate(() => {
    const end = performance.now() + 1000;
    while (performance.now() < end);
  });
  const spent = pids.map((pid, i) => cpuSeconds(pid) - before[i]);
  const most = spent.indexOf(Math.max(...spent));
  if (spent[most] < 0.5) throw new Error(`no renderer ran the tab: ${spent.join(', ')}`);
  // The second spent holds back the page's timers; what they catch up on is not the screen's.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  return { page, pid: pids[most], firstPicture };
}

function counts(page) {
  return page.evaluate(() => ({ ...window.nimboBench, memories: undefined }));
}

// The renderer's processor time in per cent of a core over the screen's seconds, and what
// the page asked of the browser a second meanwhile.
async function measure(tab) {
  const countsBefore = await counts(tab.page);
  const start = cpuSeconds(tab.pid);
  const began = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, kScreenSeconds * 1000));
  const wall = Number(process.hrtime.bigint() - began) / 1e9;
  const cpu = (100 * (cpuSeconds(tab.pid) - start)) / wall;
  const countsAfter = await counts(tab.page);
  const rate = (name) => (countsAfter[name] - countsBefore[name]) / wall;
  return { cpu, pictures: rate('frames'), rects: rate('puts'), pixels: rate('putPixels'), timers: rate('timers') };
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

async function press(page, key) {
  await page.keyboard.press(key);
}

async function main() {
  // The limit page is served beside the site, from a copy, so that the site stays as built.
  const served = mkdtempSync(join(tmpdir(), 'nimbo-bench-site-'));
  execFileSync('cp', ['-r', `${site}/.`, served]);
  copyFileSync(fileURLToPath(new URL('web_limit.html', import.meta.url)), join(served, 'bench-limit.html'));
  const server = await serveFolder(served, { keepLog: true });
  const chromium = await launchBrowser();
  const rows = [];
  try {
    const { browser } = chromium;
    const firstVisit = await openTab(browser, server.url);
    // The first visit ends once the service worker has cached the site.
    const worker = await waitInPage(firstVisit.page, async () => (await navigator.serviceWorker?.getRegistration())?.active?.state === 'activated')
      .then(() => 'cached by the service worker', () => 'no service worker became active');
    const size = firstVisitSize(server.log(), served);
    await firstVisit.page.close();

    const limit = await openTab(browser, `${server.url}bench-limit.html`);
    const limitCpu = await measure(limit);
    await limit.page.close();

    const game = await openTab(browser, server.url);
    const { page } = game;
    const startMemory = await memoryBytes(page);
    rows.push(['intro ripple', await measure(game)]);
    await press(page, 'Escape');
    await waitForScreen(page, (_, text) => text[22].includes('Press (Enter)'), 'the title');
    await press(page, 'Enter');
    await waitForScreen(page, (_, text) => text[22].includes('Press (Esc) to continue'), 'the wandering title');
    rows.push(['title', await measure(game)]);
    await press(page, 'Escape');
    await waitForScreen(page, (_, text) => text[0].includes('Welcome!'), 'the menu');
    rows.push(['menu', await measure(game)]);
    await press(page, '1');
    await waitForScreen(page, (_, text) => text[3].includes('Level of slowlyness'), 'the options');
    await page.keyboard.type('9');
    await press(page, 'Enter');
    await waitForScreen(page, (_, text) => text[6].includes('0-4:'), 'the field question');
    await page.keyboard.type('0');
    await press(page, 'Enter');
    await waitForScreen(page, (picture) => showsField(picture) && findPieces(picture).runner, 'the game');
    rows.push(['game at level 9', await measure(game)]);
    for (;;) {
      const picture = await shownPicture(page);
      if (readText(picture, glyphs)[0].includes('You have won')) break;
      const { hunter, runner } = findPieces(picture);
      if (!hunter || !runner) continue;
      await press(page, arrowTowards(picture, hunter, runner));
      await waitForScreen(page, (next, text) => {
        const moved = findPieces(next).hunter;
        return text[0].includes('You have won') || !moved || moved.row !== hunter.row || moved.column !== hunter.column;
      }, 'the hunter\'s step');
    }
    rows.push(['result banner', await measure(game)]);
    const endMemory = await memoryBytes(page);
    const grows = await page.evaluate(() => window.nimboBench.grows);

    const line = (cells) => `| ${cells.join(' | ')} |`;
    const work = (m) => `${m.pictures.toFixed(1)} / ${m.rects.toFixed(1)} / ${(m.pixels / 1000).toFixed(1)}k / ${m.timers.toFixed(1)}`;
    console.log(line(['screen', 'page CPU (% of a core)', 'limit page CPU', 'ratio', 'goal', 'a second: pictures / rectangles / pixels / timers (page; limit page)']));
    console.log(line(['---', '---', '---', '---', '---', '---']));
    for (const [screen, measured] of rows) {
      const ratio = measured.cpu / limitCpu.cpu;
      console.log(line([screen, measured.cpu.toFixed(2), limitCpu.cpu.toFixed(2), ratio.toFixed(2), ratio <= 1.2 ? 'met (<= 1.2)' : 'missed (<= 1.2)',
        `${work(measured)}; ${work(limitCpu)}`]));
    }
    const pictureRatio = game.firstPicture / limit.firstPicture;
    console.log(line(['first picture (ms after navigation)', firstVisit.firstPicture.toFixed(0) + ' first visit, ' + game.firstPicture.toFixed(0) + ' later',
      limit.firstPicture.toFixed(0), pictureRatio.toFixed(2), pictureRatio <= 1.5 ? 'met (<= 1.5)' : 'missed (<= 1.5)']));
    console.log(line(['first visit, gzip', `${(size.gzipBytes / 1024).toFixed(1)} KB (${(size.bytes / 1024).toFixed(1)} KB plain, ${size.files.length} files)`, '', '',
      size.gzipBytes <= 150 * 1024 ? 'met (<= 150 KB)' : 'missed (<= 150 KB)']));
    const grew = grows > 0 || endMemory.some((bytes, i) => bytes !== startMemory[i]);
    console.log(line(['wasm memory', `${startMemory.map((b) => `${b / 1048576} MiB`).join(', ')} at start, ${endMemory.map((b) => `${b / 1048576} MiB`).join(', ')} at the end, ${grows} growths`, '', '',
      grew ? 'missed (no growth)' : 'met (no growth)']));
    console.log(`\nthe first visit loaded ${size.files.join(' ')}; ${worker}`);
  } finally {
    await chromium.stop();
    await server.stop();
    rmSync(served, { recursive: true, force: true });
  }
}

await main();
