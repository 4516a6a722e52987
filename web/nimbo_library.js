// SPDX-License-Identifier: MIT
// The page around the game: what the web backend asks of the browser (src/platform/web/
// page.h) and what the player does with the page itself: keys, full screen, the sizes of
// the window, sound, gamepads, the storage of the best times, lists brought in and taken
// out, and the messages over the picture.
//
// The game runs in one thread and waits by yielding to the browser (Asyncify); whatever
// the page hears meanwhile waits in a queue for the game's next look, and wakes it.

mergeInto(LibraryManager.library, {
  $Nimbo__deps: ['$FS', '$IDBFS', '$Asyncify'],
  $Nimbo__postset: 'Nimbo.start();',
  $Nimbo: {
    // What the game has not taken yet: keys, changes of the page, files offered.
    events: [],
    files: [],
    // Ends the game's current wait, while it waits.
    wake: null,
    canvas: null,
    context: null,
    image: null,
    canvasWidth: 1,
    canvasHeight: 1,
    clearsTransparent: false,
    refreshMs: 1000 / 60,
    audio: null,
    // The sound is let rest while nothing plays: a running AudioContext keeps the
    // browser's audio thread busy with silence.
    audioResting: false,
    restTimer: null,
    soundEnd: 0,     // performance.now() by which the last sound started is heard
    soundEnded: true,
    padsSeen: false,
    programEnded: false,
    message: null,
    noticeShownAt: 0,
    // The lists' storage: 'none' until first held, then 'kept' (IndexedDB) or 'memory'
    // (the browser keeps nothing; the page has said so).
    storage: 'none',
    mount: null,
    letGoOfLock: null,
    // Without Web Locks the page's own loads and saves take turns on this promise. It is
    // made at start: the build writes the object's fields out as source, and a promise
    // written out that way is an empty object.
    localTurn: null,

    // ---- Start --------------------------------------------------------------------
    start: function() {
      Nimbo.localTurn = Promise.resolve();
      Nimbo.openDatabaseEarly();
      Nimbo.canvas = document.getElementById('screen');
      Nimbo.context = Nimbo.canvas.getContext('2d', {alpha: false});
      // A browser that cannot make the canvas opaque (WebKitGTK) clears it to
      // transparent; the page paints it black then.
      var made = Nimbo.context.getContextAttributes ? Nimbo.context.getContextAttributes() : null;
      Nimbo.clearsTransparent = !made || made.alpha !== false;
      Nimbo.message = document.getElementById('message');
      Nimbo.listenToKeys();
      Nimbo.followSize();
      Nimbo.measureRefresh();
      Nimbo.listenToPage();
      Nimbo.offerFullScreen();
      Nimbo.offerLists();
      Nimbo.keepOfflineCopy();
      Nimbo.sayWhatThisBrowserWithholds();
      Module['onAbort'] = function(what) {
        Nimbo.showMessage(1, 'The game stopped: ' + what);
        Nimbo.ended(1);
      };
    },

    // A browser gives the offline copy only to a page served securely (HTTPS, or from
    // this machine), and may refuse it even then (a private window, a setting).
    offlineCopy: false,
    keepOfflineCopy: function() {
      if (!('serviceWorker' in navigator)) return;
      Nimbo.offlineCopy = true;
      navigator.serviceWorker.register('service-worker.js').catch(function(error) {
        console.warn('Pluck the Nimbo: no offline copy:', error);
        Nimbo.offlineCopy = false;
        Nimbo.sayWhatThisBrowserWithholds();
      });
    },

    // The page plays wherever it is served; where the browser withholds the offline copy
    // or the locks by which tabs take turns with the lists, the player hears once what
    // that costs.
    withheldSaid: {},
    sayWhatThisBrowserWithholds: function() {
      var losses = [];
      if (!Nimbo.offlineCopy && !Nimbo.withheldSaid.offline) {
        Nimbo.withheldSaid.offline = true;
        losses.push('keeps no copy of the game for play without its server');
      }
      if (!navigator.locks && !Nimbo.withheldSaid.locks) {
        Nimbo.withheldSaid.locks = true;
        losses.push('gives two tabs of the game no way to take turns with the best times: play in one tab, ' +
                    'or a time saved in one may be lost in the other');
      }
      if (!losses.length) return;
      var secure = window.isSecureContext ? '' : ' Served over HTTPS, the page has all of it.';
      Nimbo.showMessage(0, 'Here the browser ' + losses.join(', and ') + '.' + secure);
    },

    push: function(event) {
      Nimbo.events.push(event);
      if (Nimbo.wake) Nimbo.wake();
    },

    // ---- Keys ---------------------------------------------------------------------
    listenToKeys: function() {
      var forward = function(kind) {
        return function(event) {
          Nimbo.startSound();
          if (kind === 1 && Nimbo.programEnded) {
            location.reload();
            return;
          }
          var altGraph = event.getModifierState && event.getModifierState('AltGraph');
          if (kind === 1 && !event.repeat && Nimbo.isFullScreenKey(event)) {
            event.preventDefault();
            Nimbo.toggleFullScreen();
            return;
          }
          // The browser keeps its shortcuts (Ctrl, Command) and function keys; every
          // other key is the game's, and must not scroll the page or press a button.
          var shortcut = (event.ctrlKey || event.metaKey) && !altGraph;
          var functionKey = /^F([1-9]|1[0-2])$/.test(event.key);
          if (!shortcut && !functionKey) event.preventDefault();
          if (kind === 1) Nimbo.hideNoticeAfterAWhile();
          Nimbo.push({kind: kind, code: event.code, key: event.key, ctrl: event.ctrlKey, alt: event.altKey,
                      meta: event.metaKey, altGraph: !!altGraph, repeat: event.repeat});
        };
      };
      window.addEventListener('keydown', forward(1));
      window.addEventListener('keyup', forward(2));
      // The keys held now will not say when they are let go.
      window.addEventListener('blur', function() { Nimbo.push({kind: 3}); });
    },

    // ---- The canvas ---------------------------------------------------------------
    // The canvas's size in device pixels, exactly where the browser tells it, so that
    // every canvas pixel is one pixel of the display.
    // A browser that emulates another display (a test, the developer tools) may give the
    // box in CSS pixels, which then differs from the CSS size times the pixel ratio by far
    // more than rounding does; that product is taken then.
    followSize: function() {
      var exact = null;
      var measure = function(entry) {
        var box = Nimbo.canvas.getBoundingClientRect();
        var width = Math.round(box.width * devicePixelRatio);
        var height = Math.round(box.height * devicePixelRatio);
        if (entry && entry.devicePixelContentBoxSize) exact = entry.devicePixelContentBoxSize[0];
        if (exact && Math.abs(exact.inlineSize - width) <= 1 && Math.abs(exact.blockSize - height) <= 1) {
          width = exact.inlineSize;
          height = exact.blockSize;
        }
        if (width === Nimbo.canvasWidth && height === Nimbo.canvasHeight) return;
        Nimbo.canvasWidth = Math.max(1, width);
        Nimbo.canvasHeight = Math.max(1, height);
        Nimbo.push({kind: 6});
      };
      measure(null);
      // A change of the pixel ratio alone (a zoom, another display) may come without a
      // new box.
      window.addEventListener('resize', function() { measure(null); });
      if (typeof ResizeObserver == 'undefined') return;
      var observer = new ResizeObserver(function(entries) { measure(entries[entries.length - 1]); });
      try {
        observer.observe(Nimbo.canvas, {box: 'device-pixel-content-box'});
      } catch (error) {
        observer.observe(Nimbo.canvas);
      }
    },

    // The display's pace, from a few of its frames; the game draws at most one picture
    // a frame.
    measureRefresh: function() {
      var times = [];
      var frame = function(time) {
        times.push(time);
        if (times.length < 12) {
          requestAnimationFrame(frame);
          return;
        }
        var gaps = [];
        for (var i = 1; i < times.length; ++i) gaps.push(times[i] - times[i - 1]);
        gaps.sort(function(a, b) { return a - b; });
        var gap = gaps[gaps.length >> 1];
        if (gap >= 4 && gap <= 50) Nimbo.refreshMs = gap;
      };
      requestAnimationFrame(frame);
    },

    firstPictureDrawn: false,
    // kind: 0 the rectangles, 1 the whole canvas, 2 the rectangles on the canvas cleared
    // (src/platform/web/page.h, DrawKind).
    draw: function(pixels, width, height, rects, count, kind) {
      var canvas = Nimbo.canvas;
      if (!Nimbo.firstPictureDrawn) {
        Nimbo.firstPictureDrawn = true;
        requestAnimationFrame(function() { setTimeout(Nimbo.listenToPads, 0); });
      }
      // Setting the size clears the canvas, also to the size it has.
      if (kind === 2 || canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        if (Nimbo.clearsTransparent) Nimbo.context.fillRect(0, 0, width, height);
      }
      var bytes = width * height * 4;
      if (!Nimbo.image || Nimbo.image.data.buffer !== HEAPU8.buffer || Nimbo.image.data.byteOffset !== pixels ||
          Nimbo.image.width !== width || Nimbo.image.height !== height) {
        Nimbo.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, bytes), width, height);
      }
      if (kind === 1) {
        Nimbo.context.putImageData(Nimbo.image, 0, 0);
        return;
      }
      for (var i = 0; i < count; ++i) {
        var at = (rects >> 2) + 4 * i;
        Nimbo.context.putImageData(Nimbo.image, 0, 0, HEAP32[at], HEAP32[at + 1], HEAP32[at + 2], HEAP32[at + 3]);
      }
    },

    // ---- The page: hidden, shown, lists, full screen ---------------------------------
    listenToPage: function() {
      document.addEventListener('visibilitychange', function() {
        Nimbo.push({kind: document.hidden ? 4 : 5});
      });
      document.addEventListener('mousedown', function() {
        Nimbo.startSound();
        Nimbo.hideNoticeAfterAWhile();
      });
      Nimbo.canvas.addEventListener('click', function() {
        if (Nimbo.programEnded) location.reload();
      });
    },

    // Listening for gamepads starts the browser's gamepad service, which holds the page up
    // for several milliseconds: not before the first picture is on the screen.
    listenToPads: function() {
      // The first pad shows itself with its first press, which wakes the game to read it.
      window.addEventListener('gamepadconnected', function() {
        Nimbo.padsSeen = true;
        Nimbo.push({kind: 8});
      });
    },

    isFullScreenKey: function(event) {
      return event.key === 'F11' || (event.key === 'Enter' && event.altKey);
    },

    offerFullScreen: function() {
      var button = document.getElementById('fullscreen');
      var game = document.getElementById('game');
      if (!game.requestFullscreen) {
        button.hidden = true;
        return;
      }
      button.addEventListener('click', function() {
        button.blur();
        Nimbo.toggleFullScreen();
      });
      document.addEventListener('fullscreenchange', function() {
        if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
      });
    },

    // In full screen Esc stays the game's where the browser lets the page keep it.
    toggleFullScreen: function() {
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(function() {});
        return;
      }
      document.getElementById('game').requestFullscreen({navigationUI: 'hide'}).then(function() {
        if (navigator.keyboard && navigator.keyboard.lock) {
          return navigator.keyboard.lock(['Escape']).catch(function() {
            Nimbo.showMessage(0, 'In full screen this browser keeps Esc for itself: it leaves full screen.');
          });
        }
        Nimbo.showMessage(0, 'In full screen this browser keeps Esc for itself: it leaves full screen.');
      }).catch(function(error) {
        Nimbo.showMessage(0, 'The browser refused full screen: ' + error.message);
      });
    },

    // Lists taken out as the five files the desktop uses, and brought in from files
    // chosen or dropped on the page.
    offerLists: function() {
      var download = document.getElementById('download-lists');
      download.addEventListener('click', function() {
        download.blur();
        Nimbo.downloadLists();
      });
      var chooser = document.getElementById('load-lists');
      chooser.addEventListener('change', function() {
        Nimbo.offerFiles(chooser.files);
        chooser.value = '';
        chooser.blur();
      });
      document.addEventListener('dragover', function(event) {
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
      });
      document.addEventListener('drop', function(event) {
        event.preventDefault();
        Nimbo.offerFiles(event.dataTransfer.files);
      });
    },

    offerFiles: function(files) {
      Array.prototype.forEach.call(files, function(file) {
        file.arrayBuffer().then(function(buffer) {
          Nimbo.files.push(new Uint8Array(buffer));
          Nimbo.push({kind: 7, name: file.name, size: buffer.byteLength});
        }, function(error) {
          Nimbo.showMessage(0, '"' + file.name + '" could not be read: ' + error.message);
        });
      });
    },

    listNames: ['highsc0.dat', 'highsc1.dat', 'highsc2.dat', 'highsc3.dat', 'highsc4.dat'],

    // The lists as they are stored now, other tabs' saves included: read under the lock.
    downloadLists: function() {
      Nimbo.holdStorage(60000, function(held) {
        var lists = [];
        var why = held ? '' : 'another tab of the game holds them';
        if (held) {
          Nimbo.listNames.forEach(function(name) {
            try {
              lists.push({name: name, bytes: FS.readFile('/save/' + name)});
            } catch (error) {
              why = '"' + name + '" could not be read';
            }
          });
        }
        Nimbo.letGoOfStorage();
        if (why) {
          Nimbo.showMessage(0, 'The best times cannot be downloaded: ' + why);
          return;
        }
        lists.forEach(function(list) {
          var link = document.createElement('a');
          link.href = URL.createObjectURL(new Blob([list.bytes], {type: 'application/octet-stream'}));
          link.download = list.name;
          document.body.appendChild(link);
          link.click();
          link.remove();
          setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
        });
      });
    },

    // ---- Messages -----------------------------------------------------------------
    // An error stays; a notice goes with the first key or click once it has been up a
    // few seconds, so that it cannot be missed nor stay in the way.
    showMessage: function(kind, text) {
      (kind ? console.error : console.warn)('Pluck the Nimbo: ' + text);
      var message = Nimbo.message;
      if (message.classList.contains('error') && !kind) return;
      // A notice joins one still shown, so that neither is missed.
      if (!kind && !message.hidden && message.className === 'notice' && message.textContent.indexOf(text) < 0) {
        text = message.textContent + '\n' + text;
      }
      message.textContent = text;
      message.className = kind ? 'error' : 'notice';
      message.hidden = false;
      Nimbo.noticeShownAt = performance.now();
    },

    hideNoticeAfterAWhile: function() {
      var message = Nimbo.message;
      if (message.hidden || message.className !== 'notice') return;
      if (performance.now() - Nimbo.noticeShownAt < 4000) return;
      message.hidden = true;
      message.textContent = '';
    },

    ended: function(status) {
      Nimbo.programEnded = true;
      var message = Nimbo.message;
      if (status) {
        message.textContent += '\nReload the page to try again.';
        return;
      }
      var kept = Nimbo.storage === 'kept' ? ' Your best times are kept in this browser.' : '';
      Nimbo.showMessage(0, 'You have left the game.' + kept + ' Press a key or click to play again.');
    },

    // ---- Sound --------------------------------------------------------------------
    // A browser starts sound only after a key or a click on the page.
    startSound: function() {
      // Before that (Esc and the modifiers do not count) the browser would only complain.
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      try {
        if (!Nimbo.audio) {
          Nimbo.audio = new AudioContext({sampleRate: 48000, latencyHint: 'interactive'});
          Nimbo.restSoundSoon();
        }
        if (Nimbo.audio.state === 'suspended' && !Nimbo.audioResting) {
          Nimbo.audio.resume();
          Nimbo.restSoundSoon();
        }
      } catch (error) {
        Nimbo.audio = null;
      }
    },

    // Silent for a few seconds, the sound rests until the next tune; not sooner, so that
    // the tunes played one after the other do not wait for it each time.
    kSoundRestMs: 3000,
    restSoundSoon: function() {
      clearTimeout(Nimbo.restTimer);
      Nimbo.restTimer = setTimeout(function() {
        var audio = Nimbo.audio;
        if (!audio || !Nimbo.soundEnded || audio.state !== 'running') return;
        Nimbo.audioResting = true;
        audio.suspend();
      }, Nimbo.kSoundRestMs);
    },

    play: function(samples, count, rate) {
      var audio = Nimbo.audio;
      if (!audio || count === 0) return 0;
      if (Nimbo.audioResting) {
        // The tune starts as soon as the sound is back, the wait for it included.
        Nimbo.audioResting = false;
        audio.resume();
      } else if (audio.state !== 'running') {
        return 0;
      }
      clearTimeout(Nimbo.restTimer);
      var buffer = audio.createBuffer(1, count, rate);
      buffer.copyToChannel(HEAPF32.subarray(samples >> 2, (samples >> 2) + count), 0);
      var source = audio.createBufferSource();
      source.buffer = buffer;
      source.connect(audio.destination);
      var latencyMs = 1000 * (audio.outputLatency || audio.baseLatency || 0);
      Nimbo.soundEnded = false;
      Nimbo.soundEnd = performance.now() + 1000 * buffer.duration + latencyMs;
      source.onended = function() {
        Nimbo.soundEnded = true;
        Nimbo.soundEnd = performance.now() + latencyMs;
        Nimbo.restSoundSoon();
        if (Nimbo.wake) Nimbo.wake();
      };
      source.start(audio.currentTime);
      return 1;
    },

    soundLeft: function() {
      var left = Nimbo.soundEnd - performance.now();
      if (Nimbo.soundEnded) return Math.max(0, left);
      return Math.max(1, left);
    },

    // ---- Gamepads -----------------------------------------------------------------
    // The pads are read only once one has shown itself, so that a page without one
    // never wakes the browser's gamepad service.
    readPads: function(readings, most) {
      if (!Nimbo.padsSeen || !navigator.getGamepads) return 0;
      var pads = navigator.getGamepads();
      var slots = Math.min(pads.length, most);
      for (var slot = 0; slot < slots; ++slot) {
        var pad = pads[slot];
        var at = (readings >> 3) + 4 * slot;
        HEAPF64[at] = pad && pad.connected ? 1 : 0;
        var buttons = 0;
        if (pad) {
          for (var b = 0; b < Math.min(pad.buttons.length, 32); ++b) {
            if (pad.buttons[b].pressed) buttons = (buttons | (1 << b)) >>> 0;
          }
        }
        HEAPF64[at + 1] = buttons;
        HEAPF64[at + 2] = pad && pad.axes.length > 0 ? pad.axes[0] : 0;
        HEAPF64[at + 3] = pad && pad.axes.length > 1 ? pad.axes[1] : 0;
      }
      return slots;
    },

    // ---- The storage of the lists --------------------------------------------------
    // One Web Lock for every tab's loads and saves; under it each tab first takes in
    // what the others saved, since each keeps its own copy of the files.
    // IndexedDB answers in milliseconds; one that does not answer in this long is as
    // good as none.
    storageWaitMs: 5000,

    // Calls back with true once held, or with false when another tab has held the lock
    // for the longest wait.
    holdStorage: function(longestWaitMs, done) {
      var granted = function() {
        if (Nimbo.storage === 'none') {
          Nimbo.openStorage(function() { done(true); });
        } else if (Nimbo.storage === 'kept') {
          Nimbo.syncStorage(true, function(error) {
            if (error) Nimbo.storageLost(error);
            done(true);
          });
        } else {
          done(true);
        }
      };
      var hold = function() {
        return new Promise(function(letGo) {
          Nimbo.letGoOfLock = letGo;
          granted();
        });
      };
      if (!navigator.locks) {
        // Without Web Locks (an old browser, a page not served securely) the page's own
        // loads and saves still take turns.
        Nimbo.localTurn = Nimbo.localTurn.then(hold);
        return;
      }
      var stop = new AbortController();
      var timer = setTimeout(function() { stop.abort(); }, longestWaitMs);
      navigator.locks.request('nimbo-lists', {signal: stop.signal}, function() {
        clearTimeout(timer);
        return hold();
      }).catch(function(error) {
        clearTimeout(timer);
        if (error && error.name === 'AbortError') {
          done(false);
          return;
        }
        // A lock the browser refuses for another reason is gone without: the lists are
        // read and written all the same.
        console.warn('Pluck the Nimbo: the lock of the lists could not be taken:', error);
        hold();
      });
    },

    // Opening IndexedDB takes longer than anything else before the first picture; begun
    // while the program is still being compiled, the lists' first load finds it open.
    openDatabaseEarly: function() {
      try {
        if (typeof indexedDB != 'undefined' && indexedDB) IDBFS.getDB('/save', function() {});
      } catch (error) {
      }
    },

    letGoOfStorage: function() {
      var letGo = Nimbo.letGoOfLock;
      Nimbo.letGoOfLock = null;
      if (letGo) letGo();
    },

    // The lists' folder in IndexedDB, or in memory when the browser keeps nothing for
    // the page (a private window, storage blocked, no room).
    openStorage: function(done) {
      var available = false;
      try {
        available = typeof indexedDB != 'undefined' && !!indexedDB;
      } catch (error) {
      }
      if (!available) {
        Nimbo.storageLost('this browser offers the page no storage');
        done();
        return;
      }
      // The game flushes every file it writes; IndexedDB takes the whole folder at once
      // when the save is complete (nimbo_keep_storage), not once for every file.
      var type = Object.assign({}, IDBFS, {syncfs: function(mount, populate, callback) { callback(null); }});
      Nimbo.mount = FS.mount(type, {}, '/save').mount;
      Nimbo.syncStorage(true, function(error) {
        if (error) {
          FS.unmount('/save');
          Nimbo.mount = null;
          Nimbo.storageLost(error);
        } else {
          Nimbo.storage = 'kept';
        }
        done();
      });
    },

    // IndexedDB through Emscripten's file system, with an end to every wait: a failed
    // transaction may otherwise never call back.
    syncStorage: function(populate, done) {
      var finished = false;
      var db = IDBFS.dbs[Nimbo.mount.mountpoint];
      var timer;
      var finish = function(error) {
        if (finished) return;
        finished = true;
        clearTimeout(timer);
        if (db) {
          db.removeEventListener('abort', failed);
          db.removeEventListener('error', failed);
        }
        done(error);
      };
      var failed = function(event) {
        var error = event.target && event.target.error;
        finish(error ? error.name + ': ' + error.message : 'IndexedDB gave up');
      };
      if (db) {
        db.addEventListener('abort', failed);
        db.addEventListener('error', failed);
      }
      timer = setTimeout(function() { finish('IndexedDB did not answer'); }, Nimbo.storageWaitMs);
      try {
        IDBFS.syncfs(Nimbo.mount, populate, function(error) {
          finish(error ? String(error.message || error) : null);
        });
      } catch (error) {
        finish(String(error.message || error));
      }
    },

    // From now on the lists live only as long as the page: the player hears it once.
    storageLost: function(why) {
      console.warn('Pluck the Nimbo: no storage for the best times:', why);
      Nimbo.storage = 'memory';
      Nimbo.showMessage(0, 'This browser keeps nothing for this page, so your best times will not be kept ' +
                           'once it is closed. Download them to keep them.');
    },
  },

  // A waiting import calls Asyncify.handleSleep every time, also when it has nothing to
  // wait for: when the game wakes, the import is called again to take up where it left
  // off, and must not decide anew then.
  nimbo_wait__deps: ['$Nimbo'],
  nimbo_wait: function(milliseconds) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (Nimbo.events.length) {
        wakeUp(0);
        return;
      }
      // The browser counts a timeout in whole milliseconds and drops the rest: rounded
      // down, the game would wake just before its time and wait once more for nothing.
      var timer = setTimeout(function() { Nimbo.wake(); }, Math.ceil(milliseconds));
      Nimbo.wake = function() {
        Nimbo.wake = null;
        clearTimeout(timer);
        wakeUp(0);
      };
    });
  },

  nimbo_next_event__deps: ['$Nimbo'],
  nimbo_next_event: function(out) {
    var event = Nimbo.events.shift();
    if (!event) {
      HEAP32[out >> 2] = 0;
      return;
    }
    var words = out >> 2;
    HEAP32[words] = event.kind;
    HEAP32[words + 1] = event.ctrl ? 1 : 0;
    HEAP32[words + 2] = event.alt ? 1 : 0;
    HEAP32[words + 3] = event.meta ? 1 : 0;
    HEAP32[words + 4] = event.altGraph ? 1 : 0;
    HEAP32[words + 5] = event.repeat ? 1 : 0;
    HEAP32[words + 6] = event.size || 0;
    stringToUTF8(event.code || '', out + 28, 64);
    stringToUTF8(event.kind === 7 ? event.name : (event.key || ''), out + 92, 256);
  },

  nimbo_take_file__deps: ['$Nimbo'],
  nimbo_take_file: function(bytes) {
    var file = Nimbo.files.shift();
    if (file) HEAPU8.set(file, bytes);
  },

  nimbo_time_of_day_ms: function() {
    var now = new Date();
    return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1000 + now.getMilliseconds();
  },

  nimbo_refresh_ms__deps: ['$Nimbo'],
  nimbo_refresh_ms: function() { return Nimbo.refreshMs; },

  nimbo_canvas_size__deps: ['$Nimbo'],
  nimbo_canvas_size: function(width, height) {
    HEAP32[width >> 2] = Nimbo.canvasWidth;
    HEAP32[height >> 2] = Nimbo.canvasHeight;
  },

  nimbo_draw__deps: ['$Nimbo'],
  nimbo_draw: function(pixels, width, height, rects, count, kind) {
    Nimbo.draw(pixels, width, height, rects, count, kind);
  },

  nimbo_play__deps: ['$Nimbo'],
  nimbo_play: function(samples, count, rate) { return Nimbo.play(samples, count, rate); },

  nimbo_sound_left_ms__deps: ['$Nimbo'],
  nimbo_sound_left_ms: function() { return Nimbo.soundLeft(); },

  nimbo_read_pads__deps: ['$Nimbo'],
  nimbo_read_pads: function(readings, most) { return Nimbo.readPads(readings, most); },

  nimbo_hold_storage__deps: ['$Nimbo'],
  nimbo_hold_storage: function(longestWaitMs) {
    return Asyncify.handleSleep(function(wakeUp) {
      Nimbo.holdStorage(longestWaitMs, function(held) { wakeUp(held ? 1 : 0); });
    });
  },

  // Every save reaches IndexedDB before the game goes on; where it cannot, the lists
  // live on in memory and the page says so.
  nimbo_keep_storage__deps: ['$Nimbo'],
  nimbo_keep_storage: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      if (Nimbo.storage !== 'kept') {
        wakeUp(0);
        return;
      }
      Nimbo.syncStorage(false, function(error) {
        if (error) Nimbo.storageLost(error);
        wakeUp(0);
      });
    });
  },

  nimbo_release_storage__deps: ['$Nimbo'],
  nimbo_release_storage: function() { Nimbo.letGoOfStorage(); },

  nimbo_show_message__deps: ['$Nimbo'],
  nimbo_show_message: function(kind, text) { Nimbo.showMessage(kind, UTF8ToString(text)); },

  nimbo_program_ended__deps: ['$Nimbo'],
  nimbo_program_ended: function(status) { Nimbo.ended(status); },
});
