// SPDX-License-Identifier: MIT
// Today's runner in the browser, the whole way to the world board: a real board on
// 127.0.0.1 (SQLite in a temporary folder) serves the test build of the page with --site;
// the desktop's headless runner plays the day's runner and sends its record; headless
// Chromium agrees to send, opens today's runner from the page's button, plays it and sees
// its place under the result, ranked against the desktop's; the board's page then shows
// both. A game won while the board is down says "not sent yet", stays in IndexedDB through
// a closed tab and goes out when the page is opened again; a withdrawn agreement holds a
// record back until the player agrees.
//
// All of it plays on a test day of its own: the board of the tests' own (test-day-board)
// takes it as its today, the headless runner's script names it, and the test build of the
// page is told it before it loads; so a run across midnight plays one day throughout.
//
//   NIMBO_TEST_SITE=build-web/test-site NIMBO_WEB_FIXTURES=build/web-fixtures \
//   NIMBO_BOARD=build/test-day-board NIMBO_HEADLESS=build/nimbo-headless node --test todays_runner_test.mjs
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { chase, goToMenu, openGame, press, textOf, useGlyphs, waitForPicture, waitForPictures, waitForPieces, waitForText } from './lib/game_page.mjs';
import { loadGlyphs } from './lib/picture.mjs';
import { kDeadlineMs, launchBrowser, startListening, waitInPage } from './lib/site.mjs';

const site = process.env.NIMBO_TEST_SITE;
const fixtures = process.env.NIMBO_WEB_FIXTURES;
const boardProgram = process.env.NIMBO_BOARD;
const headless = process.env.NIMBO_HEADLESS;
const shippedLists = fileURLToPath(new URL('../../assets/', import.meta.url));

// The test's day, far from the real one; its runner plays field 4 at slowness 5.
const kTestDate = '2026-06-16';
const kTestDay = Date.UTC(2026, 5, 16) / 86400000;
// Told to the test build of the page before it loads (window.nimboTestDay).
const kOnTheTestDay = [`window.nimboTestDay = ${kTestDay};`];

let folder = null;
let board = null;
let chromium = null;
let browser = null;

// The board on the given port (0: any free one), resolved once it says where it listens.
async function startBoard(port) {
  const { child, match, stop } = await startListening(boardProgram,
    [kTestDate, '--database', join(folder, 'board.db'), '--site', site, '--port', String(port)], /listening on (http:\/\/127\.0\.0\.1:\d+)/);
  child.stdout.resume();
  child.stderr.resume();
  return { url: `${match[1]}/`, port: Number(match[1].split(':')[2]), stop };
}

before(async () => {
  assert.ok(site && fixtures && boardProgram && headless,
    'NIMBO_TEST_SITE, NIMBO_WEB_FIXTURES, NIMBO_BOARD and NIMBO_HEADLESS must be set');
  useGlyphs(loadGlyphs(fixtures));
  folder = mkdtempSync(join(tmpdir(), 'nimbo-todays-runner-'));
  board = await startBoard(0);
  chromium = await launchBrowser();
  browser = chromium.browser;
});

after(async () => {
  await chromium?.stop();
  await board?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

async function todaysRuns() {
  const answer = await fetch(`${board.url}api/days/${kTestDate}`);
  assert.equal(answer.status, 200);
  return (await answer.json()).runs;
}

// Waits, with the deadline, until the board holds that many runs of today.
async function waitForRuns(count) {
  const deadline = Date.now() + kDeadlineMs;
  for (;;) {
    const runs = await todaysRuns();
    if (runs.length >= count) return runs;
    if (Date.now() > deadline) throw new Error(`the board holds ${runs.length} runs, not ${count}: ${JSON.stringify(runs)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// From the banner to the options of today's runner, as a player goes.
async function throughTheStartToTheOptions(page) {
  await goToMenu(page);
  await press(page, '1');
  const [year, month, day] = kTestDate.split('-');
  await waitForText(page, 1, `Today's runner, ${day}.${month}.${year}`);
}

// Plays the day's runner to its capture and past the result, entering the name in the
// field's local list when the time earns a place there; gives the seconds and what the
// screen says of the board.
async function playToTheBoardLine(page, name) {
  await waitForPieces(page, (pieces) => pieces.hunter && pieces.runner, 'the hunter and the runner on the day\'s field');
  const { seconds } = await chase(page);
  await press(page, 'Escape');
  const shown = await waitForPicture(page, (next) => {
    const rows = textOf(next);
    return rows[7].includes('Dein Name (max.10 Zeichen):') || rows[11].includes('Board:');
  }, 'the name question or the board\'s line');
  if (!textOf(shown)[11].includes('Board:')) {
    await page.keyboard.type(name);
    await press(page, 'Enter');
    await waitForText(page, 12, 'Board:');
  }
  return seconds;
}

// The desktop's headless runner, in a data folder of its own with the shipped lists,
// plays the test day's runner as Desk, chasing the runner, and sends its record to the
// board as the game does; it waits for the board's answer before it leaves.
async function playOnTheDesktop() {
  const data = join(folder, 'desk');
  mkdirSync(data);
  for (const list of readdirSync(shippedLists).filter((name) => /^highsc\d\.dat$/.test(name))) {
    copyFileSync(join(shippedLists, list), join(data, list));
  }
  writeFileSync(join(data, 'desk.script'), [
    `daily ${kTestDate}`, `board ${board.url.replace(/\/$/, '')}`,
    '0.5 key Esc', '1.0 key Enter', '1.5 key Esc', '3.5 key 1', '4.5 type Desk', '5.0 key Enter',
    '9 chase', '30 key Esc', '60 type Desk', '62 key Enter', '64 wait-board', '65 key Esc', '70 key 3', '90 end', ''].join('\n'));
  const { stderr } = await promisify(execFile)(headless, ['desk.script', '/dev/null'], { cwd: data, timeout: kDeadlineMs * 2 });
  assert.match(stderr, /the board has answered/, stderr);
  assert.deepEqual(readdirSync(data).filter((name) => name.startsWith('daily-')), [], 'the sent record is no longer kept');
}

test('today\'s runner from the page reaches the board and ranks against the desktop\'s', async () => {
  // The desktop's headless runner sends a record of the day's runner first.
  await playOnTheDesktop();
  assert.deepEqual((await todaysRuns()).map((run) => run.name), ['Desk']);

  const page = await openGame(browser, board.url, { beforeLoad: kOnTheTestDay });
  // Everything the page asks of the board's API, as the browser sends it.
  const asked = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/api/')) {
      asked.push({ method: request.method(), path: new URL(request.url()).pathname, headers: request.headers(), body: request.postData() });
    }
  });
  assert.equal(await page.$eval('#board-agree', (box) => box.checked), false, 'sending is off until the player agrees');
  assert.equal(await page.$eval('#todays-runner', (button) => button.textContent), 'Today\u2019s runner');
  await page.click('#board-agree');
  await Promise.all([page.waitForNavigation({ timeout: kDeadlineMs }), page.click('#todays-runner')]);
  assert.ok(new URL(page.url()).searchParams.has('daily'), page.url());
  await waitForPictures(page, 1);
  assert.equal(await page.$eval('#board-agree', (box) => box.checked), true, 'the agreement stays');
  assert.equal(await page.$eval('#todays-runner', (button) => button.textContent), 'Classic game');

  await throughTheStartToTheOptions(page);
  await waitForText(page, 9, 'Dein Name (max.10 Zeichen):');
  await page.keyboard.type('Webby');
  await press(page, 'Enter');
  const seconds = await playToTheBoardLine(page, 'Webby');

  const shown = await waitForText(page, 12, /Board: place \d+ of 2/);
  const place = Number(/place (\d+) of 2/.exec(textOf(shown)[11])[1]);
  const runs = await todaysRuns();
  assert.deepEqual(runs.map((run) => run.place), [1, 2], JSON.stringify(runs));
  assert.deepEqual(runs.map((run) => run.name).sort(), ['Desk', 'Webby'], JSON.stringify(runs));
  assert.ok(runs[0].seconds <= runs[1].seconds, JSON.stringify(runs));
  const webby = runs.find((run) => run.name === 'Webby');
  assert.equal(webby.place, place, `the page shows place ${place}; the board: ${JSON.stringify(runs)}`);
  assert.ok(webby.seconds >= seconds, `the board ranked ${webby.seconds} s for a game the page showed as ${seconds} s`);

  // One post, of the record and the name alone: no cookie, no referrer, nothing else.
  assert.equal(asked.length, 1, JSON.stringify(asked));
  assert.equal(asked[0].method, 'POST');
  assert.equal(asked[0].path, '/api/runs');
  assert.deepEqual(Object.keys(JSON.parse(asked[0].body)).sort(), ['name', 'record']);
  assert.equal(JSON.parse(asked[0].body).name, 'Webby');
  for (const header of ['cookie', 'referer']) assert.ok(!asked[0].headers[header], JSON.stringify(asked[0].headers));

  // The board's own page, from the same origin, shows both at their places.
  const boardPage = await browser.newPage();
  await boardPage.goto(`${board.url}board`, { waitUntil: 'load', timeout: kDeadlineMs });
  await waitInPage(boardPage, () => document.querySelectorAll('#today ol li').length === 2);
  const listed = await boardPage.$$eval('#today ol li', (items) => items.map((item) => item.textContent));
  for (const run of runs) {
    assert.ok(listed[run.place - 1].startsWith(run.name) && listed[run.place - 1].includes(`${run.seconds} seconds`),
      `the board's page lists ${JSON.stringify(listed)} for ${JSON.stringify(runs)}`);
  }
  await boardPage.close();

  // Opened again, the page has nothing left to send: the record went once.
  await page.reload({ waitUntil: 'load', timeout: kDeadlineMs });
  await waitForPictures(page, 1);
  await throughTheStartToTheOptions(page);
  assert.equal((await todaysRuns()).length, 2);
  await page.close();
});

test('a game won while the board is down is not sent yet, stays through a closed tab and goes at the next visit', async () => {
  const port = board.port;
  const page = await openGame(browser, `${board.url}?daily`, { beforeLoad: kOnTheTestDay });
  assert.equal(await page.$eval('#board-agree', (box) => box.checked), true);
  await throughTheStartToTheOptions(page);
  await waitForText(page, 9, 'Dein Name (max.10 Zeichen):');
  await page.keyboard.type('Later');
  await press(page, 'Enter');
  await board.stop();
  board = null;
  await playToTheBoardLine(page, 'Later');
  await waitForText(page, 12, 'Board: not sent yet');
  await page.close();

  board = await startBoard(port);
  assert.equal((await todaysRuns()).length, 2, 'nothing came while the board was down');
  const again = await openGame(browser, `${board.url}?daily`, { beforeLoad: kOnTheTestDay });
  const runs = await waitForRuns(3);
  assert.deepEqual(runs.map((run) => run.name).sort(), ['Desk', 'Later', 'Webby'], JSON.stringify(runs));
  await again.close();
});

test('a player who withdraws sends nothing until agreeing again', async () => {
  const page = await openGame(browser, `${board.url}?daily`, { beforeLoad: kOnTheTestDay });
  await page.click('#board-agree');
  assert.equal(await page.$eval('#board-agree', (box) => box.checked), false);
  await throughTheStartToTheOptions(page);
  await waitForText(page, 9, 'Dein Name (max.10 Zeichen):');
  await page.keyboard.type('Quiet');
  await press(page, 'Enter');
  await playToTheBoardLine(page, 'Quiet');
  await waitForText(page, 12, 'Board: not sent yet');
  assert.equal((await todaysRuns()).length, 3);
  // The record was kept all along, and goes once the player agrees again.
  await page.click('#board-agree');
  await waitForText(page, 12, /Board: place \d+ of 4/);
  assert.ok((await waitForRuns(4)).some((run) => run.name === 'Quiet'));
  await page.close();
});
