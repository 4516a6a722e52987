// SPDX-License-Identifier: MIT
// Today's runner in the browser, the whole way to the world board: a real nimbo-board on
// 127.0.0.1 (SQLite in a temporary folder) serves the test build of the page with --site;
// headless Chromium agrees to send, opens today's runner from the page's button, plays it
// and sees its place under the result, ranked against a record of the board's tests' own
// chasing player; the board's page then shows both. A game won while the board is down
// says "not sent yet", stays in IndexedDB through a closed tab and goes out when the page
// is opened again; a withdrawn agreement holds a record back until the player agrees.
//
//   NIMBO_TEST_SITE=build-web/test-site NIMBO_WEB_FIXTURES=build/web-fixtures \
//   NIMBO_BOARD=build/nimbo-board NIMBO_DAILY_RECORD=build/web-daily-record node --test todays_runner_test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chase, openGame, press, textOf, useGlyphs, waitForPicture, waitForPictures, waitForPieces, waitForText } from './lib/game_page.mjs';
import { loadGlyphs } from './lib/picture.mjs';
import { kDeadlineMs, launchBrowser, startListening, waitInPage } from './lib/site.mjs';

const site = process.env.NIMBO_TEST_SITE;
const fixtures = process.env.NIMBO_WEB_FIXTURES;
const boardProgram = process.env.NIMBO_BOARD;
const dailyRecord = process.env.NIMBO_DAILY_RECORD;

let folder = null;
let board = null;
let chromium = null;
let browser = null;

// The board on the given port (0: any free one), resolved once it says where it listens.
async function startBoard(port) {
  const { child, match, stop } = await startListening(boardProgram,
    ['--database', join(folder, 'board.db'), '--site', site, '--port', String(port)], /listening on (http:\/\/127\.0\.0\.1:\d+)/);
  child.stdout.resume();
  child.stderr.resume();
  return { url: `${match[1]}/`, port: Number(match[1].split(':')[2]), stop };
}

before(async () => {
  assert.ok(site && fixtures && boardProgram && dailyRecord,
    'NIMBO_TEST_SITE, NIMBO_WEB_FIXTURES, NIMBO_BOARD and NIMBO_DAILY_RECORD must be set');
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

function todayIso() {
  return new Date().toISOString().slice(0, 10);
}

async function todaysRuns() {
  const answer = await fetch(`${board.url}api/days/${todayIso()}`);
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
  await press(page, 'Escape');
  await waitForText(page, 23, 'Press (Enter)');
  await press(page, 'Enter');
  await waitForText(page, 23, 'Press (Esc) to continue');
  await press(page, 'Escape');
  await waitForText(page, 1, 'Welcome!');
  await press(page, '1');
  const [year, month, day] = todayIso().split('-');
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

test('today\'s runner from the page reaches the board and ranks against another player\'s record', async () => {
  // The board tests' own player sends a record of today's runner first.
  const desk = JSON.parse(execFileSync(dailyRecord, ['3'], { encoding: 'utf8' }));
  const posted = await fetch(`${board.url}api/runs`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'Desk', record: desk.record }),
  });
  assert.equal(posted.status, 201, await posted.text());

  const page = await openGame(browser, board.url);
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
  const page = await openGame(browser, `${board.url}?daily`);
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
  const again = await openGame(browser, `${board.url}?daily`);
  const runs = await waitForRuns(3);
  assert.deepEqual(runs.map((run) => run.name).sort(), ['Desk', 'Later', 'Webby'], JSON.stringify(runs));
  await again.close();
});

test('a player who withdraws sends nothing until agreeing again', async () => {
  const page = await openGame(browser, `${board.url}?daily`);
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
