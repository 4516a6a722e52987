// SPDX-License-Identifier: MIT
// The three browser engines the test plays the page in, behind one face: Chromium and
// Firefox ESR driven by puppeteer-core (over the DevTools protocol and over WebDriver
// BiDi), WebKitGTK through its WebKitWebDriver (webdriver.mjs). Each tells where it finds
// the page served securely and where not, and how it takes downloads.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { findBrowser, kDeadlineMs, launchBrowser } from './site.mjs';
import { launchWebKit } from './webdriver.mjs';

export const kEngines = ['chromium', 'firefox', 'webkit'];

// A host name of no machine, which the browsers are told is this one: the page served
// from it over plain HTTP is not in a secure context, as on a machine of a home network.
export const kOtherHost = 'nimbo.test';

async function launchFirefox({ downloads, dense }) {
  const profile = mkdtempSync(join(tmpdir(), 'nimbo-firefox-'));
  const prefs = {
    'network.dns.localDomains': kOtherHost,
    'media.autoplay.default': 0,
    'media.autoplay.blocking_policy': 0,
    'media.cubeb.force_mock_context': true,
  };
  if (downloads) {
    Object.assign(prefs, {
      'browser.download.folderList': 2,
      'browser.download.dir': downloads,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.alwaysOpenPanel': false,
    });
  }
  // Firefox's own setting for a display's density, which reaches the canvas as a real
  // display's does.
  if (dense) prefs['layout.css.devPixelsPerPx'] = '1.5';
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: findBrowser('NIMBO_FIREFOX', ['firefox-esr', 'firefox'], 'Firefox'),
    headless: true,
    userDataDir: profile,
    extraPrefsFirefox: prefs,
    defaultViewport: dense ? null : { width: 960, height: 720 },
    args: dense ? ['--width=900', '--height=700'] : [],
    protocolTimeout: 10 * kDeadlineMs,
    handleSIGINT: false,
    handleSIGTERM: false,
    handleSIGHUP: false,
  });
  return {
    browser,
    async stop() {
      await browser.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// What the engines share: the page served securely from 127.0.0.1, the other host name
// mapped to this machine, a held key repeated by the browser.
async function engine(name, launched, { secureHost = '127.0.0.1', repeatsHeldKeys = true, allowDownloads }) {
  return {
    name,
    ...launched,
    version: await launched.browser.version(),
    secureUrl: (port) => `http://${secureHost}:${port}/`,
    otherHostUrl: (port) => `http://${kOtherHost}:${port}/`,
    repeatsHeldKeys,
    allowDownloads,
  };
}

// Opens the engine's browser. downloads names a folder for what the page downloads,
// where the engine can be told one; dense asks for a display of one and a half device
// pixels a CSS pixel (Chromium and Firefox).
export async function launchEngine(name, { downloads = null, dense = false } = {}) {
  if (name === 'chromium') {
    const extraArgs = [`--host-resolver-rules=MAP ${kOtherHost} 127.0.0.1`];
    const launched = dense
      ? await launchBrowser({ extraArgs: [...extraArgs, '--force-device-scale-factor=1.5', '--window-size=900,700'], defaultViewport: null })
      : await launchBrowser({ extraArgs });
    return engine(name, launched, {
      async allowDownloads(page) {
        if (!downloads) return false;
        const session = await page.createCDPSession();
        await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
        return true;
      },
    });
  }
  if (name === 'firefox') {
    return engine(name, await launchFirefox({ downloads, dense }), { allowDownloads: async () => Boolean(downloads) });
  }
  if (name === 'webkit') {
    assert.ok(!dense, 'WebKitGTK is run on a display of one device pixel a CSS pixel only');
    return engine(name, await launchWebKit({ otherHost: kOtherHost }), {
      // A fresh WebKitGTK took the first page from 127.0.0.1 as not secure and the pages
      // after it as secure; localhost it takes as secure from the start.
      secureHost: 'localhost',
      // WebKit's WebDriver sends a second press of a held key as a press, not a repeat.
      repeatsHeldKeys: false,
      // WebKit's WebDriver has no way to say where a download goes.
      allowDownloads: async () => false,
    });
  }
  throw new Error(`no browser engine "${name}": ${kEngines.join(', ')}`);
}
