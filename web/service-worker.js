// SPDX-License-Identifier: MIT
// Keeps the page for play without the server: the whole site is stored when the worker
// is installed, and served from there whenever the server cannot be reached. tools/web.sh
// fills in the build's version and its files.
const VERSION = '@VERSION@';
const FILES = [@FILES@];
// Caches belong to the whole origin; this site's carry its own place in their names, so
// that two sites of one server never clear each other's.
const PREFIX = 'nimbo ' + self.registration.scope + ' ';
const CACHE = PREFIX + VERSION;

// The game's own files carry their version in their names and never change, so they are
// taken from what the browser has just loaded for the page instead of loaded again; the
// page and its manifest are asked after at the server.
function storedRequest(file) {
  const immutable = /-[0-9a-f]{12}\.(js|wasm)$/.test(file) || file.startsWith('icons/');
  return new Request(file, {cache: immutable ? 'force-cache' : 'no-cache'});
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES.map(storedRequest))).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(
      names.filter((name) => name.startsWith(PREFIX) && name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

// The page itself comes from the server while it answers, so that a new version shows at
// once; everything else from the store first.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === 'navigate' || request.url.endsWith('.webmanifest')) {
    event.respondWith(fetch(request).catch(() => caches.match(request, {ignoreSearch: true})
        .then((stored) => stored || caches.match('./'))));
    return;
  }
  event.respondWith(caches.match(request).then((stored) => stored || fetch(request)));
});
