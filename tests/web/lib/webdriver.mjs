// SPDX-License-Identifier: MIT
// WebKitGTK for the browser test: its WebKitWebDriver speaks only the classic W3C
// WebDriver protocol, so this is a small client of it over plain HTTP, shaped as the part
// of puppeteer's Browser and Page that the test uses, so that the test's flows run
// unchanged. The browser (WebKit's MiniBrowser) has no headless mode: it draws on an Xvfb
// of its own. Every process is stopped by its process id.
import { spawn } from 'node:child_process';
import { createServer as createHttpServer, request as httpRequest } from 'node:http';
import { createServer } from 'node:net';
import { descendantsOf, kDeadlineMs, waitUntilGone } from './site.mjs';

// WebDriver's names for the keys the test presses by name (puppeteer's names).
const kKeyValues = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE006', NumpadEnter: '\uE007', Shift: '\uE008',
  Control: '\uE009', Alt: '\uE00A', Escape: '\uE00C', Space: ' ', PageUp: '\uE00E', PageDown: '\uE00F',
  End: '\uE010', Home: '\uE011', ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014',
  ArrowDown: '\uE015', Insert: '\uE016', Delete: '\uE017', F1: '\uE031', F11: '\uE03B',
};

function keyValue(key) {
  if (key in kKeyValues) return kKeyValues[key];
  if ([...key].length === 1) return key;
  throw new Error(`no WebDriver key for "${key}"`);
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function until(what, condition) {
  const deadline = Date.now() + kDeadlineMs;
  for (;;) {
    const result = await condition();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${kDeadlineMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Starts a private Xvfb; -displayfd picks a free display and names it once it is ready.
async function startXServer() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let said = '';
  server.stderr.on('data', (chunk) => (said += chunk));
  const display = await new Promise((resolve, reject) => {
    let number = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${said}`)), kDeadlineMs);
    server.stdio[3].on('data', (chunk) => {
      number += chunk;
      if (number.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${number.trim()}`);
      }
    });
    server.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended at once (${code}): ${said}`));
    });
  });
  return { display, process: server };
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  process.kill(child.pid, 'SIGTERM');
  const timer = setTimeout(() => process.kill(child.pid, 'SIGKILL'), kDeadlineMs);
  await exited;
  clearTimeout(timer);
}

// WebKitGTK cannot be told that a host name is this machine, but it takes a proxy: this
// one answers for the given host name only, from the same port on 127.0.0.1. When that
// port does not answer, the connection breaks, as it would without the proxy.
async function mapHostToLoopback(hostName) {
  const proxy = createHttpServer((asked, answer) => {
    const url = new URL(asked.url);
    if (url.hostname !== hostName) {
      answer.writeHead(403).end();
      return;
    }
    const forwarded = httpRequest({ host: '127.0.0.1', port: url.port || 80, path: url.pathname + url.search, method: asked.method, headers: asked.headers }, (reply) => {
      answer.writeHead(reply.statusCode, reply.headers);
      reply.pipe(answer);
    });
    forwarded.on('error', () => answer.destroy());
    asked.pipe(forwarded);
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  return {
    port: proxy.address().port,
    stop: () => new Promise((resolve) => {
      proxy.close(resolve);
      proxy.closeAllConnections();
    }),
  };
}

class WebDriverKeyboard {
  constructor(page) {
    this.page = page;
  }

  async down(key) {
    await this.page.keys([{ type: 'keyDown', value: keyValue(key) }]);
  }

  async up(key) {
    await this.page.keys([{ type: 'keyUp', value: keyValue(key) }]);
  }

  async press(key) {
    const value = keyValue(key);
    await this.page.keys([{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  }

  async type(text) {
    for (const character of text) await this.press(character);
  }
}

// One window of the browser, as a puppeteer Page. WebDriver acts on one window at a
// time, so every command first makes its own window the current one.
class WebDriverPage {
  constructor(browser, handle) {
    this.browser = browser;
    this.handle = handle;
    this.keyboard = new WebDriverKeyboard(this);
    this.closed = false;
  }

  async command(method, path, body) {
    return this.browser.inWindow(this.handle, () => this.browser.command(method, path, body));
  }

  // What puppeteer's listeners would hear is not reported by WebDriver.
  on() {}

  async goto(url) {
    await this.command('POST', '/url', { url });
  }

  async evaluate(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn.toString()})(...arguments[0]))
        .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error && error.stack || error) }));`;
    const result = await this.command('POST', '/execute/async', { script, args: [args] });
    if (result && result.error) throw new Error(`in the page: ${result.error}`);
    return result ? result.value : undefined;
  }

  async waitForFunction(condition, { polling = 50, timeout = kDeadlineMs } = {}, ...args) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.evaluate(condition, ...args);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`waiting for ${condition.toString().slice(0, 200)} failed: timeout ${timeout} ms exceeded`);
      await new Promise((resolve) => setTimeout(resolve, polling));
    }
  }

  async keys(actions) {
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async click(selector) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    await this.command('POST', `/element/${Object.values(found)[0]}/click`, {});
  }

  async bringToFront() {
    await this.browser.inWindow(this.handle, async () => {});
  }

  // The window is made as large as the page should be, and grown by what its frame takes.
  async setViewport({ width, height }) {
    await this.command('POST', '/window/rect', { width, height });
    const [innerWidth, innerHeight] = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
    if (innerWidth !== width || innerHeight !== height) {
      await this.command('POST', '/window/rect', { width: 2 * width - innerWidth, height: 2 * height - innerHeight });
    }
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    await this.command('DELETE', '/window');
    this.browser.current = null;
  }
}

// The browser, as a puppeteer Browser: newPage opens a window. The first window stays
// open and empty, as the session ends with its last window.
class WebDriverBrowser {
  constructor(url, session) {
    this.url = url;
    this.session = session;
    this.current = null;
    this.turn = Promise.resolve();
    // WebDriver runs no script before the page's own: the test's go into the page.
    this.preloadsInSite = true;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.url}/session/${this.session}${path}`, {
      method,
      signal: AbortSignal.timeout(2 * kDeadlineMs),
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  }

  // Runs a command in the window, one command at a time.
  async inWindow(handle, run) {
    const turn = this.turn.then(async () => {
      if (this.current !== handle) {
        await this.command('POST', '/window', { handle });
        this.current = handle;
      }
      return run();
    });
    this.turn = turn.catch(() => {});
    return turn;
  }

  async newPage() {
    const { handle } = await this.inWindow(this.first, () => this.command('POST', '/window/new', { type: 'window' }));
    const page = new WebDriverPage(this, handle);
    await page.setViewport(this.viewport);
    return page;
  }

  async version() {
    return this.browserVersion;
  }
}

// Starts the X server, the driver and a session; stop() ends them all.
// otherHost is a host name that is to lead to this machine. A busy machine sometimes
// leaves the driver's first browser hanging at its start, never answering for its
// session; that start is given up after a while and made again, a few times.
export async function launchWebKit(options = {}) {
  for (let attempt = 1; ; ++attempt) {
    try {
      return await launchWebKitOnce(options);
    } catch (error) {
      if (attempt === 3) throw error;
      console.log(`# WebKitGTK did not start (${error.message}); starting it again`);
    }
  }
}

const kSessionStartMs = 90_000;

async function launchWebKitOnce({ viewport = { width: 960, height: 720 }, otherHost } = {}) {
  const x = await startXServer();
  const mapping = await mapHostToLoopback(otherHost);
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: x.display },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let said = '';
  driver.stderr.on('data', (chunk) => (said += chunk));
  const url = `http://127.0.0.1:${port}`;
  const stopAll = async () => {
    const helpers = descendantsOf(driver.pid);
    await stopProcess(driver);
    await waitUntilGone(helpers);
    await stopProcess(x.process);
    await mapping.stop();
  };
  try {
    await until('WebKitWebDriver answering', async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended at once: ${said}`);
      try {
        const status = await (await fetch(`${url}/status`)).json();
        return status.value.ready;
      } catch {
        return false;
      }
    });
    const created = await fetch(`${url}/session`, {
      signal: AbortSignal.timeout(kSessionStartMs),
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        capabilities: { alwaysMatch: {
          'webkitgtk:browserOptions': { args: ['--automation'] },
          timeouts: { script: kDeadlineMs, pageLoad: kDeadlineMs },
          proxy: { proxyType: 'manual', httpProxy: `127.0.0.1:${mapping.port}`, noProxy: ['localhost', '127.0.0.1'] },
        } },
      }),
    });
    const { value } = await created.json();
    if (!value.sessionId) throw new Error(`no WebDriver session: ${JSON.stringify(value)}`);
    const browser = new WebDriverBrowser(url, value.sessionId);
    browser.browserVersion = `WebKitGTK ${value.capabilities.browserVersion}`;
    browser.viewport = viewport;
    browser.first = await browser.command('GET', '/window');
    return {
      browser,
      pid: driver.pid,
      async stop() {
        await browser.command('DELETE', '').catch(() => {});
        await stopAll();
      },
    };
  } catch (error) {
    await stopAll();
    throw error;
  }
}
