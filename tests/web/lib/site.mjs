// SPDX-License-Identifier: MIT
// The page served on this machine and a headless Chromium to open it, for the browser test
// and the benchmark. Both are child processes that are stopped by their process ids.
import { spawn } from 'node:child_process';
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import puppeteer from 'puppeteer-core';

// Long enough for a loaded machine with two cores; every wait ends as soon as its
// condition holds, so a generous deadline costs nothing when all is well.
export const kDeadlineMs = 60_000;

// Serves the folder on 127.0.0.1 on a port the system picks, and tells the address
// once the server says it listens. With keepLog, log() gives the requests so far.
export async function serveFolder(folder, { keepLog = false } = {}) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], {
    cwd: folder,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let said = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the server did not start: ${said}`)), kDeadlineMs);
    const listen = (chunk) => {
      said += chunk;
      const match = /port (\d+)/.exec(said);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    };
    server.stdout.on('data', listen);
    server.stderr.on('data', listen);
    server.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the server ended at once (${code}): ${said}`));
    });
  });
  // The request log is kept or dropped, but the pipes must be read or the server blocks.
  let log = '';
  if (keepLog) {
    server.stdout.on('data', (chunk) => (log += chunk));
    server.stderr.on('data', (chunk) => (log += chunk));
  }
  server.stdout.resume();
  server.stderr.resume();
  const exited = new Promise((resolve) => server.once('exit', resolve));
  return {
    url: `http://127.0.0.1:${port}/`,
    port,
    pid: server.pid,
    log: () => log,
    async stop() {
      if (server.exitCode === null && server.signalCode === null) process.kill(server.pid, 'SIGTERM');
      await exited;
    },
  };
}

// The processes below the given one: Chromium's helpers, which end after the browser.
export function descendantsOf(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // A process that ended meanwhile.
    }
  }
  const found = [];
  const todo = [pid];
  while (todo.length > 0) {
    for (const child of children.get(todo.pop()) ?? []) {
      found.push(child);
      todo.push(child);
    }
  }
  return found;
}

export async function waitUntilGone(pids) {
  const deadline = Date.now() + kDeadlineMs;
  for (;;) {
    const left = pids.filter((pid) => existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z '));
    if (left.length === 0) return;
    if (Date.now() > deadline) {
      for (const pid of left) process.kill(pid, 'SIGKILL');
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function isExecutable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// A browser found on PATH by one of its names, or wherever the variable says.
export function findBrowser(variable, names, what) {
  if (process.env[variable]) return process.env[variable];
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    for (const name of names) {
      const path = join(folder, name);
      if (isExecutable(path)) return path;
    }
  }
  throw new Error(`${what} was not found on PATH; install it (tools/install-deps.sh --tests) or set ${variable}`);
}

// Debian's Chromium, found on PATH, or wherever NIMBO_CHROMIUM says.
export function findChromium() {
  return findBrowser('NIMBO_CHROMIUM', ['chromium', 'chromium-browser'], 'Chromium');
}

// A headless Chromium with a profile of its own, so that every run is a first visit.
export async function launchBrowser({ extraArgs = [], defaultViewport = { width: 960, height: 720 } } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'nimbo-chromium-'));
  const args = [
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
    '--force-color-profile=srgb',
    ...extraArgs,
  ];
  // Chromium's sandbox cannot start as root; as anyone else it stays on.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: profile,
    args,
    defaultViewport,
    protocolTimeout: 10 * kDeadlineMs,
    // The test stops the browser itself, by its process id.
    handleSIGINT: false,
    handleSIGTERM: false,
    handleSIGHUP: false,
  });
  const child = browser.process();
  const exited = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', resolve);
  });
  return {
    browser,
    pid: child.pid,
    async stop() {
      const helpers = descendantsOf(child.pid);
      if (child.exitCode === null && child.signalCode === null) {
        await browser.disconnect().catch(() => {});
        process.kill(child.pid, 'SIGTERM');
        const timer = setTimeout(() => process.kill(child.pid, 'SIGKILL'), kDeadlineMs);
        await exited;
        clearTimeout(timer);
      }
      // The browser's helpers end after it and may write into the profile until then.
      await waitUntilGone(helpers);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Waits for the condition, looking every 50 ms: requestAnimationFrame, puppeteer's
// default, never comes in a tab in the background.
export function waitInPage(page, condition, ...args) {
  return page.waitForFunction(condition, { polling: 50, timeout: kDeadlineMs }, ...args);
}
