// SPDX-License-Identifier: MIT
// The page around the game: what the web backend asks of the browser (src/platform/web/
// page.h) and what the player does with the page itself: keys, full screen, the sizes of
// the window, sound, gamepads, the touch keys, the screen kept on, the storage of the best
// times, lists brought in and taken out, and the messages over the picture.
//
// The game runs in one thread and waits by yielding to the browser (Asyncify); whatever
// the page hears meanwhile waits in a queue for the game's next look, and wakes it.

mergeInto(LibraryManager.library, {
  $Nimbo__deps: ['$FS', '$IDBFS', '$PATH', '$Asyncify', '$NimboChoice', '$NimboKinds'],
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
    noticeTimer: null,
    // What the game waits for now (src/platform/web/page.h, nimbo_await_keys; nothing
    // until it says), and whether the player touches the screen rather than pressing keys.
    awaited: null,
    touchUsed: false,
    // The screen is kept on during a game and its result.
    wantAwake: false,
    wakeLock: null,
    wakeLockAsked: false,
    // The lists' storage: 'none' until first held, then 'kept' (IndexedDB), 'memory' (the
    // browser keeps nothing; the page has said so) or 'lost' (IndexedDB failed after it
    // had worked, as when the player clears the site's data: tried again at every hold).
    storage: 'none',
    // Whether the browser was asked to keep the storage (navigator.storage.persist), which
    // the page does at its first save.
    persistenceAsked: false,
    // Ends the wait for another tab's hold of the lists, while this tab waits.
    stopWaiting: null,
    mount: null,
    letGoOfLock: null,
    // What the page's head read of the stored lists, for the first load (a promise).
    listsReadEarly: null,
    // Without Web Locks the page's own loads and saves take turns on this promise. It is
    // made at start: the build writes the object's fields out as source, and a promise
    // written out that way is an empty object.
    localTurn: null,

    // ---- Start --------------------------------------------------------------------
    start: function() {
      Nimbo.awaited = NimboKinds.awaited.none;
      Nimbo.localTurn = Promise.resolve();
      Nimbo.openDatabaseEarly();
      Nimbo.canvas = document.getElementById('screen');
      // Desynchronized, the canvas's changes go to the display without waiting for the
      // page's next frame: on a phone's slow processor a frame of the page costs as much
      // as a pass of the game, and a moved hunter is shown sooner. Engines that do not
      // know the option ignore it.
      Nimbo.context = Nimbo.canvas.getContext('2d', {alpha: false, desynchronized: true});
      // A browser that cannot make the canvas opaque (WebKitGTK) clears it to
      // transparent; the page paints it black then.
      var made = Nimbo.context.getContextAttributes ? Nimbo.context.getContextAttributes() : null;
      Nimbo.clearsTransparent = !made || made.alpha !== false;
      Nimbo.message = document.getElementById('message');
      Nimbo.listenToKeys();
      Nimbo.offerTouchKeys();
      Nimbo.followSize();
      Nimbo.measureRefresh();
      Nimbo.listenToPage();
      Module['onAbort'] = function(what) {
        Nimbo.showMessage(NimboKinds.message.error, 'The game stopped: ' + what);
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
      Nimbo.showNotice('Here the browser ' + losses.join(', and ') + '.' + secure);
    },

    push: function(event) {
      Nimbo.events.push(event);
      if (Nimbo.wake) Nimbo.wake();
    },

    // ---- Keys ---------------------------------------------------------------------
    listenToKeys: function() {
      var forward = function(kind) {
        var down = kind === NimboKinds.event.keyDown;
        return function(event) {
          Nimbo.startSound();
          // The name field types by itself; a key pressed there is the phone's keyboard's.
          if (event.target === Nimbo.nameField) return;
          if (down) Nimbo.useTouch(false);
          // A button of the page that Tab reached keeps its keys (Enter, Space, Tab); Esc
          // goes back to the game.
          if (Nimbo.isPageControl(event.target)) {
            if (down && event.key === 'Escape') {
              event.preventDefault();
              Nimbo.canvas.focus();
            }
            return;
          }
          // Tab leaves the picture for the page's buttons, except while the game reads a
          // typed line, where a tab is typed.
          if (event.key === 'Tab' && !Nimbo.readsLine()) return;
          if (down && Nimbo.programEnded) {
            location.reload();
            return;
          }
          var altGraph = event.getModifierState && event.getModifierState('AltGraph');
          if (down && !event.repeat && Nimbo.isFullScreenKey(event)) {
            event.preventDefault();
            Nimbo.toggleFullScreen();
            return;
          }
          // The browser keeps its shortcuts (Ctrl, Command) and function keys; every
          // other key is the game's, and must not scroll the page or press a button.
          var shortcut = (event.ctrlKey || event.metaKey) && !altGraph;
          var functionKey = /^F([1-9]|1[0-2])$/.test(event.key);
          if (!shortcut && !functionKey) event.preventDefault();
          if (down && event.key === 'Escape' && Nimbo.stopWaiting) {
            Nimbo.stopWaiting();
            return;
          }
          if (down) Nimbo.hideNoticeAfterAWhile();
          Nimbo.push({kind: kind, code: event.code, key: event.key, ctrl: event.ctrlKey, alt: event.altKey,
                      meta: event.metaKey, altGraph: !!altGraph, repeat: event.repeat});
        };
      };
      window.addEventListener('keydown', forward(NimboKinds.event.keyDown));
      window.addEventListener('keyup', forward(NimboKinds.event.keyUp));
      // The keys held now will not say when they are let go.
      window.addEventListener('blur', function() { Nimbo.push({kind: NimboKinds.event.keyboardLost}); });
    },

    isPageControl: function(target) {
      return !!(target && target !== Nimbo.canvas && target.closest && target.closest('button, input, label, a, select, textarea'));
    },

    readsLine: function() {
      return Nimbo.awaited === NimboKinds.awaited.number || Nimbo.awaited === NimboKinds.awaited.name;
    },

    // ---- Touch keys -----------------------------------------------------------------
    // Keys on the screen for a player without a keyboard, showing only what the game
    // waits for now. Each acts as the key it names: a press queues the key, holding it
    // repeats at the game's own pace (the page sends no repeats), letting go stops it.
    touchKeysFor: function(awaited) {
      switch (awaited) {
        case NimboKinds.awaited.anyKey: return ['Enter'];
        case NimboKinds.awaited.escape: return ['Escape'];
        case NimboKinds.awaited.menuChoice: return ['1', '2', '3'];
        case NimboKinds.awaited.arrows: return ['pad'];
        case NimboKinds.awaited.number: return ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'Backspace', '0', 'Enter'];
        case NimboKinds.awaited.name: return ['name', 'Enter'];
        default: return [];
      }
    },
    pad: null,
    padTouches: [],  // {id, key}, the newest last
    padKey: null,    // the arrow the pad holds now
    nameField: null,
    nameSent: '',    // what the name field has typed into the game's line so far

    offerTouchKeys: function() {
      Nimbo.pad = document.getElementById('pad');
      Nimbo.nameField = document.getElementById('name');
      // Touch is seen from the first finger on; a key or a gamepad hides the keys again.
      var touched = function(event) {
        if (!event.pointerType || event.pointerType === 'touch' || event.pointerType === 'pen') Nimbo.useTouch(true);
      };
      window.addEventListener('pointerdown', touched, true);
      window.addEventListener('touchstart', touched, {capture: true, passive: true});
      // The page does not scroll, zoom, select or offer its menu under the thumb.
      var stage = document.getElementById('stage');
      var still = function(event) {
        if (event.target !== Nimbo.nameField) event.preventDefault();
      };
      ['touchstart', 'touchmove'].forEach(function(type) { stage.addEventListener(type, still, {passive: false}); });
      ['contextmenu', 'dblclick', 'selectstart'].forEach(function(type) { stage.addEventListener(type, still); });
      document.addEventListener('gesturestart', function(event) { event.preventDefault(); });
      Array.prototype.forEach.call(document.querySelectorAll('#keys button'), Nimbo.makeTouchKey);
      Nimbo.makeTouchPad();
      Nimbo.offerNameField();
      Nimbo.followSeenArea();
      if (Module['nimboStartsInTouch']) Nimbo.useTouch(true);
    },

    useTouch: function(used) {
      if (Nimbo.touchUsed === used) return;
      Nimbo.touchUsed = used;
      document.body.classList.toggle('touch', used);
      if (!used) Nimbo.letGoOfPad();
      Nimbo.showTouchKeys(false);
    },

    // A key of the game, as the keyboard would send it; its code is its own, so that its
    // release stops only its own repeat.
    sendKey: function(kind, key) {
      Nimbo.push({kind: kind, code: 'Touch' + key, key: key});
    },

    // A touched key or arrow shows itself held in a task of its own, just after the touch's.
    // Changed in the touch's own handler, the look makes Chromium hold the page's other
    // tasks back until the frame that shows it, and the game's next pass, which moves the
    // hunter, with them: on a slow phone's processor by up to half a pass.
    showHeldSoon: function(showHeld) { setTimeout(showHeld, 0); },

    makeTouchKey: function(button) {
      var key = button.dataset.key;
      var pointers = [];
      var showHeld = function() { button.classList.toggle('held', pointers.length > 0); };
      // A key that goes away under the finger (the game went on) is let go at once.
      button.letGo = function() {
        if (pointers.length === 0) return;
        pointers = [];
        Nimbo.showHeldSoon(showHeld);
        Nimbo.sendKey(NimboKinds.event.keyUp, key);
      };
      var down = function(event) {
        if (pointers.indexOf(event.pointerId) < 0) pointers.push(event.pointerId);
        Nimbo.showHeldSoon(showHeld);
        if (key === 'Enter' && Nimbo.awaited === NimboKinds.awaited.name) {
          Nimbo.finishName();
          return;
        }
        if (pointers.length === 1) Nimbo.sendKey(NimboKinds.event.keyDown, key);
      };
      var up = function(event) {
        var at = pointers.indexOf(event.pointerId);
        if (at < 0) return;
        pointers.splice(at, 1);
        if (pointers.length > 0) return;
        Nimbo.showHeldSoon(showHeld);
        Nimbo.sendKey(NimboKinds.event.keyUp, key);
      };
      Nimbo.followFingers(button, down, up);
    },

    // A finger put down on a touch key or the pad stays its own until lifted, also where
    // it slides off, and lets the sound start.
    followFingers: function(element, down, lifted) {
      element.addEventListener('pointerdown', function(event) {
        event.preventDefault();
        Nimbo.startSound();
        try {
          element.setPointerCapture(event.pointerId);
        } catch (error) {
        }
        down(event);
      });
      ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(type) { element.addEventListener(type, lifted); });
    },

    // The pad steers by where the thumb is from its middle, so that sliding the thumb
    // turns the hunter without lifting it. Between two arrows the nearer one holds, and
    // the arrow held keeps its place until the thumb is clearly nearer another.
    makeTouchPad: function() {
      var pad = Nimbo.pad;
      var arrowAt = function(event, held) {
        var box = pad.getBoundingClientRect();
        var dx = event.clientX - (box.left + box.width / 2);
        var dy = event.clientY - (box.top + box.height / 2);
        if (Math.hypot(dx, dy) < box.width * 0.12) return held;
        var across = Math.abs(dx) > Math.abs(dy);
        if (held === 'ArrowLeft' || held === 'ArrowRight') across = Math.abs(dx) * 1.25 > Math.abs(dy);
        if (held === 'ArrowUp' || held === 'ArrowDown') across = Math.abs(dx) > Math.abs(dy) * 1.25;
        if (across) return dx < 0 ? 'ArrowLeft' : 'ArrowRight';
        return dy < 0 ? 'ArrowUp' : 'ArrowDown';
      };
      var find = function(id) {
        for (var i = 0; i < Nimbo.padTouches.length; ++i) if (Nimbo.padTouches[i].id === id) return i;
        return -1;
      };
      var put = function(event) {
        Nimbo.padTouches.push({id: event.pointerId, key: arrowAt(event, null)});
        Nimbo.steer();
      };
      pad.addEventListener('pointermove', function(event) {
        var at = find(event.pointerId);
        if (at < 0) return;
        var touch = Nimbo.padTouches[at];
        touch.key = arrowAt(event, touch.key);
        Nimbo.steer();
      });
      var lifted = function(event) {
        var at = find(event.pointerId);
        if (at < 0) return;
        Nimbo.padTouches.splice(at, 1);
        Nimbo.steer();
      };
      Nimbo.followFingers(pad, put, lifted);
    },

    // Two fingers on the pad at once: the one put down last steers, as the key pressed last
    // is the one a keyboard repeats, since it is the player's latest wish; the game knows
    // no diagonal step. When it lifts, a finger still resting on the pad steers again, with
    // a fresh press, rather than leaving the hunter dead under it.
    steer: function() {
      var wanted = null;
      for (var i = Nimbo.padTouches.length - 1; i >= 0 && !wanted; --i) wanted = Nimbo.padTouches[i].key;
      if (wanted === Nimbo.padKey) return;
      if (Nimbo.padKey) Nimbo.sendKey(NimboKinds.event.keyUp, Nimbo.padKey);
      Nimbo.padKey = wanted;
      if (wanted) Nimbo.sendKey(NimboKinds.event.keyDown, wanted);
      Nimbo.showHeldSoon(Nimbo.showPadHeld);
    },

    showPadHeld: function() {
      Array.prototype.forEach.call(Nimbo.pad.querySelectorAll('[data-key]'), function(arrow) {
        arrow.classList.toggle('held', arrow.dataset.key === Nimbo.padKey);
      });
    },

    letGoOfPad: function() {
      Nimbo.padTouches = [];
      Nimbo.steer();
    },

    // The keys the game waits for now; the name field takes the phone's own keyboard.
    showTouchKeys: function(asked) {
      var shown = Nimbo.touchKeysFor(Nimbo.awaited);
      var only = 0;
      Array.prototype.forEach.call(document.querySelectorAll('#keys button'), function(button) {
        button.hidden = shown.indexOf(button.dataset.key) < 0;
        if (button.hidden) button.letGo();
        if (!button.hidden) ++only;
      });
      document.getElementById('keys').classList.toggle('single', only === 1);
      var steering = shown.indexOf('pad') >= 0;
      if (!steering) Nimbo.letGoOfPad();
      Nimbo.pad.hidden = !steering;
      document.body.classList.toggle('steering', steering);
      var naming = shown.indexOf('name') >= 0;
      var form = Nimbo.nameField.form;
      if (!naming || asked) {
        Nimbo.nameField.value = '';
        Nimbo.nameSent = '';
      }
      form.hidden = !naming;
      if (!naming || !Nimbo.touchUsed) {
        Nimbo.nameField.blur();
      } else if (asked) {
        // A phone opens its keyboard for this only where the browser lets a page do so
        // outside a touch; elsewhere a touch on the field opens it.
        Nimbo.nameField.focus({preventScroll: true});
      }
    },

    // What is in the name field is typed into the game's line as keys: the characters
    // that came and a rub-out for each that went, whatever the phone's keyboard did
    // (a word suggested, a letter corrected). Only characters of the game's own set stay.
    typableUpperHalf: '\xc7\xfc\xe9\xe2\xe4\xe0\xe5\xe7\xea\xeb\xe8\xef\xee\xec\xc4\xc5\xc9\xe6\xc6\xf4\xf6\xf2\xfb\xf9\xff\xd6\xdc' +
                      '\xa2\xa3\xa5\u20a7\u0192\xe1\xed\xf3\xfa\xf1\xd1\xaa\xba\xbf\u2310\xac\xbd\xbc\xa1\xab\xbb\xdf\xb5\xb1\xf7\xb0\xb7\xb2',
    offerNameField: function() {
      var field = Nimbo.nameField;
      field.addEventListener('input', function() {
        var kept = Array.from(field.value).filter(function(c) {
          return (c >= ' ' && c <= '~') || Nimbo.typableUpperHalf.indexOf(c) >= 0;
        }).join('');
        if (kept !== field.value) field.value = kept;
        var sent = Array.from(Nimbo.nameSent);
        var now = Array.from(kept);
        var same = 0;
        while (same < sent.length && same < now.length && sent[same] === now[same]) ++same;
        for (var gone = sent.length; gone > same; --gone) Nimbo.tapKey('Backspace');
        for (var i = same; i < now.length; ++i) Nimbo.tapKey(now[i]);
        Nimbo.nameSent = kept;
      });
      // The phone's Enter (Go, Done) ends the name, and its keyboard closes.
      field.form.addEventListener('submit', function(event) {
        event.preventDefault();
        Nimbo.finishName();
      });
    },

    tapKey: function(key) {
      Nimbo.push({kind: NimboKinds.event.keyDown, code: '', key: key});
      Nimbo.push({kind: NimboKinds.event.keyUp, code: '', key: key});
    },

    finishName: function() {
      Nimbo.tapKey('Enter');
      Nimbo.nameField.blur();
      Nimbo.nameField.value = '';
      Nimbo.nameSent = '';
    },

    // The page keeps to the part of the window that is seen: above a phone's keyboard, the
    // picture and the name field stay in view.
    followSeenArea: function() {
      var seen = window.visualViewport;
      if (!seen) return;
      var fit = function() {
        var style = document.documentElement.style;
        style.setProperty('--seen-height', seen.height + 'px');
        style.setProperty('--seen-top', seen.offsetTop + 'px');
      };
      seen.addEventListener('resize', fit);
      seen.addEventListener('scroll', fit);
      // A turned phone tells the window first.
      window.addEventListener('resize', fit);
      fit();
    },

    // ---- The screen kept on ---------------------------------------------------------
    // During a game and on its result a phone must not dim; elsewhere it may. The browser
    // lets go of the lock when the page is hidden, and it is taken again when shown.
    keepAwake: function(wanted) {
      Nimbo.wantAwake = wanted;
      if (!wanted) {
        var lock = Nimbo.wakeLock;
        Nimbo.wakeLock = null;
        if (lock) lock.release().catch(function() {});
        return;
      }
      if (Nimbo.wakeLock || Nimbo.wakeLockAsked || document.hidden || !navigator.wakeLock) return;
      Nimbo.wakeLockAsked = true;
      navigator.wakeLock.request('screen').then(function(lock) {
        Nimbo.wakeLockAsked = false;
        if (!Nimbo.wantAwake) {
          lock.release().catch(function() {});
          return;
        }
        Nimbo.wakeLock = lock;
        lock.addEventListener('release', function() {
          if (Nimbo.wakeLock === lock) Nimbo.wakeLock = null;
        });
        // Wanted no longer, or the page hidden, while the browser was asked.
        if (!Nimbo.wantAwake || document.hidden) Nimbo.keepAwake(Nimbo.wantAwake && !document.hidden);
      }, function(error) {
        // Without it (refused, low battery) the game plays on and the screen may dim.
        Nimbo.wakeLockAsked = false;
      });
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
        Nimbo.push({kind: NimboKinds.event.resized});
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

    // The display's pace, from a few of its frames, once; the game draws at most one
    // picture a frame, and reads the pace when it hears that it was measured.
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
        if (gap < 4 || gap > 50) return;
        Nimbo.refreshMs = gap;
        Nimbo.push({kind: NimboKinds.event.refreshMeasured});
      };
      requestAnimationFrame(frame);
    },

    firstPictureDrawn: false,
    // kind: the rectangles, the whole canvas, or the rectangles on the canvas cleared
    // (src/platform/web/page.h, DrawKind).
    draw: function(pixels, width, height, rects, count, kind) {
      var canvas = Nimbo.canvas;
      if (!Nimbo.firstPictureDrawn) {
        Nimbo.firstPictureDrawn = true;
        requestAnimationFrame(function() { setTimeout(Nimbo.setUpAfterFirstPicture, 0); });
      }
      // Setting the size clears the canvas, also to the size it has.
      if (kind === NimboKinds.draw.onClearedCanvas || canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        if (Nimbo.clearsTransparent) Nimbo.context.fillRect(0, 0, width, height);
      }
      var bytes = width * height * 4;
      if (!Nimbo.image || Nimbo.image.data.buffer !== HEAPU8.buffer || Nimbo.image.data.byteOffset !== pixels ||
          Nimbo.image.width !== width || Nimbo.image.height !== height) {
        Nimbo.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, bytes), width, height);
      }
      if (kind === NimboKinds.draw.whole) {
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
      // A control of the page clicked with the mouse or a finger gives the keys back to the
      // game at once; one reached by Tab keeps them, and its click (detail 0) does not count.
      document.addEventListener('click', function(event) {
        if (event.detail > 0 && event.target !== Nimbo.nameField && Nimbo.isPageControl(event.target)) {
          Nimbo.canvas.focus({preventScroll: true});
        }
      });
      document.addEventListener('visibilitychange', function() {
        Nimbo.push({kind: document.hidden ? NimboKinds.event.hidden : NimboKinds.event.shown});
        if (document.hidden) {
          Nimbo.letGoOfPad();
          return;
        }
        Nimbo.keepAwake(Nimbo.wantAwake);
        Nimbo.resumeSound();
      });
      // A click or a touch lets the sound start (iOS allows it only at the touch's end),
      // and takes a notice away that has been read.
      var acted = function() {
        Nimbo.startSound();
        Nimbo.hideNoticeAfterAWhile();
      };
      window.addEventListener('touchend', acted, true);
      window.addEventListener('pointerup', acted, true);
      document.addEventListener('mousedown', acted);
      Nimbo.canvas.addEventListener('click', function() {
        if (Nimbo.programEnded) location.reload();
      });
    },

    // What the first picture need not wait for: the buttons below the game, the offline
    // copy (whose worker fetches the whole site beside the program on a first visit) and
    // the gamepads, for a player who plays with one.
    setUpAfterFirstPicture: function() {
      Nimbo.showText();
      Nimbo.offerFullScreen();
      Nimbo.offerLists();
      Nimbo.keepOfflineCopy();
      Nimbo.sayWhatThisBrowserWithholds();
      Nimbo.offerPads();
    },

    // The page's text, which the head may have left without its layout until the first
    // picture (index.html), and the room it takes, for the next visit's start.
    showText: function() {
      document.documentElement.classList.remove('text-later');
      var room = Module['nimboTextRoom'];
      if (!room) return;
      NimboChoice.write('nimbo-text-room', JSON.stringify({
        window: room(document.body.classList.contains('touch')),
        intro: document.getElementById('intro').getBoundingClientRect().height,
        help: document.getElementById('help').getBoundingClientRect().height,
      }));
    },

    // Listening for gamepads starts the browser's gamepad service, which then keeps a
    // core of the browser busy a few per cent of the time for as long as the page is open,
    // and no Web API tells of a pad without starting it. So the page listens only for a
    // player who ticks Gamepad below the picture, and from then on at every visit until
    // it is unticked (in any tab: the others follow): a player with a pad ticks it once,
    // and nobody else pays for it. Not before the first picture either, since the
    // service's start holds the page up.
    padsListening: false,
    padsDropped: false,
    offerPads: function() {
      var box = document.getElementById('gamepad');
      var wanted = NimboChoice.ticked('nimbo-gamepad', 'the choice of a gamepad', function(wanted) {
        box.checked = wanted;
        Nimbo.listenToPads(wanted);
      });
      box.checked = wanted.value;
      if (wanted.value) Nimbo.listenToPads(true);
      box.addEventListener('change', function() {
        wanted.set(box.checked);
        Nimbo.listenToPads(box.checked);
      });
    },

    padConnected: function() {
      Nimbo.padsSeen = true;
      Nimbo.useTouch(false);
      Nimbo.push({kind: NimboKinds.event.padFound});
    },

    // The first pad shows itself with its first press, which wakes the game to read it.
    // Unticked, the page lets go of the pads: the game sees them unplugged, so that a
    // button held then does not stay held.
    listenToPads: function(wanted) {
      if (wanted === Nimbo.padsListening) return;
      Nimbo.padsListening = wanted;
      if (wanted) {
        window.addEventListener('gamepadconnected', Nimbo.padConnected);
        return;
      }
      window.removeEventListener('gamepadconnected', Nimbo.padConnected);
      if (!Nimbo.padsSeen) return;
      Nimbo.padsSeen = false;
      Nimbo.padsDropped = true;
      Nimbo.push({kind: NimboKinds.event.padsLetGo});
    },

    isFullScreenKey: function(event) {
      return event.key === 'F11' || (event.key === 'Enter' && event.altKey);
    },

    offerFullScreen: function() {
      var button = document.getElementById('fullscreen');
      var game = document.getElementById('game');
      // A phone without the Fullscreen API for the page (an iPhone) is not offered it.
      if (!game.requestFullscreen || document.fullscreenEnabled === false) {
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
            Nimbo.showNotice('In full screen this browser keeps Esc for itself: it leaves full screen.');
          });
        }
        Nimbo.showNotice('In full screen this browser keeps Esc for itself: it leaves full screen.');
      }).catch(function(error) {
        Nimbo.showNotice('The browser refused full screen: ' + error.message);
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

    // The largest file the game takes in (nimbo_take_files_up_to): a larger one is
    // refused by its size, before its bytes are read into the program's memory.
    largestFile: 0,

    offerFiles: function(files) {
      Array.prototype.forEach.call(files, function(file) {
        if (file.size > Nimbo.largestFile) {
          Nimbo.push({kind: NimboKinds.event.fileOffered, name: file.name, size: Math.min(file.size, 0x7fffffff)});
          return;
        }
        file.arrayBuffer().then(function(buffer) {
          Nimbo.files.push(new Uint8Array(buffer));
          Nimbo.push({kind: NimboKinds.event.fileOffered, name: file.name, size: buffer.byteLength});
        }, function(error) {
          Nimbo.showNotice('"' + file.name + '" could not be read: ' + error.message);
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
              lists.push({name: name, bytes: FS.readFile(Nimbo.storedOrShipped(name))});
            } catch (error) {
              why = '"' + name + '" could not be read';
            }
          });
          Nimbo.listsPutAside().forEach(function(name) {
            lists.push({name: name, bytes: FS.readFile('/save/' + name)});
          });
        }
        Nimbo.letGoOfStorage();
        if (why) {
          Nimbo.showNotice('The best times cannot be downloaded: ' + why);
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

    // A list no tab has saved yet is the shipped one, which the game gives the storage
    // at its next save.
    storedOrShipped: function(name) {
      var stored = '/save/' + name;
      return FS.analyzePath(stored).exists ? stored : '/shipped/' + name;
    },

    // The stored lists that could not be loaded, which the game keeps beside the lists
    // (highsc1.dat.broken, highsc1.dat.broken-2 ...).
    listsPutAside: function() {
      if (!FS.analyzePath('/save').exists) return [];
      return FS.readdir('/save').filter(function(name) {
        return /^highsc[0-4]\.dat\.broken(-\d+)?$/.test(name) && FS.isFile(FS.stat('/save/' + name).mode);
      });
    },

    // ---- Messages -----------------------------------------------------------------
    // An error stays; a notice goes with the first key or click once it has been up a
    // few seconds, so that it cannot be missed nor stay in the way.
    showMessage: function(kind, text) {
      var error = kind === NimboKinds.message.error;
      (error ? console.error : console.warn)('Pluck the Nimbo: ' + text);
      var message = Nimbo.message;
      if (message.classList.contains('error') && !error) return;
      // A notice that is still up is not lost under the next one, nor said twice.
      if (!error && !message.hidden && message.className === 'notice' && message.textContent) {
        var shown = message.textContent;
        text = shown.indexOf(text) < 0 ? shown + '\n' + text : shown;
      }
      message.textContent = text;
      message.className = error ? 'error' : 'notice';
      message.hidden = false;
      Nimbo.noticeShownAt = performance.now();
      // A notice goes by itself once it has been read, so that it does not stay over the
      // picture: a few seconds, longer for a longer text.
      clearTimeout(Nimbo.noticeTimer);
      if (!error) {
        Nimbo.noticeTimer = setTimeout(function() {
          if (message.className === 'notice') Nimbo.hideNotice();
        }, 3000 + 60 * text.length);
      }
    },

    showNotice: function(text) { Nimbo.showMessage(NimboKinds.message.notice, text); },

    hideNotice: function() {
      Nimbo.message.hidden = true;
      Nimbo.message.textContent = '';
    },

    hideNoticeAfterAWhile: function() {
      var message = Nimbo.message;
      if (message.hidden || message.className !== 'notice') return;
      if (performance.now() - Nimbo.noticeShownAt < 4000) return;
      Nimbo.hideNotice();
    },

    ended: function(status) {
      Nimbo.programEnded = true;
      Nimbo.letGoOfStorage();
      var message = Nimbo.message;
      if (status) {
        Nimbo.showText();
        message.textContent += '\nReload the page to try again.';
        return;
      }
      Nimbo.awaited = NimboKinds.awaited.none;
      Nimbo.showTouchKeys(false);
      // Nothing is said of the times being kept: even a browser that promised to keep them
      // forgets them in a private window.
      Nimbo.showNotice('You have left the game. Press a key or touch the picture to play again.');
      // Nothing is left under it to see.
      clearTimeout(Nimbo.noticeTimer);
    },

    // ---- Sound --------------------------------------------------------------------
    // A browser starts sound only after a key or a click on the page.
    startSound: function() {
      // Before that (Esc and the modifiers do not count) the browser would only complain.
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      try {
        if (!Nimbo.audio) {
          Nimbo.audio = new AudioContext({sampleRate: 48000, latencyHint: 'interactive'});
          // iOS lets a page's sound out only once something was played inside a touch.
          var silence = Nimbo.audio.createBufferSource();
          silence.buffer = Nimbo.audio.createBuffer(1, 1, 48000);
          silence.connect(Nimbo.audio.destination);
          // Once that has played the sound rests at once: no tune is coming yet, and a
          // running context keeps the browser's audio busy for nothing (the later rest
          // below waits for a tune that may follow another).
          silence.onended = function() { Nimbo.restSoundSoon(0); };
          silence.start();
          Nimbo.restSoundSoon();
        }
        // The touch that goes on from a won game's banner comes just before its tune: the
        // sound wakes from its rest inside it, since iOS may refuse it a moment later.
        if (Nimbo.audioResting && Nimbo.wantAwake && Nimbo.awaited === NimboKinds.awaited.escape && Nimbo.audio.state !== 'closed') {
          Nimbo.audioResting = false;
          Nimbo.audio.resume().catch(function() {});
          Nimbo.restSoundSoon();
        }
        Nimbo.resumeSound();
      } catch (error) {
        Nimbo.audio = null;
      }
    },

    // Back after the page was hidden or a call took the sound ('interrupted' on iOS),
    // unless the page let it rest itself.
    resumeSound: function() {
      var audio = Nimbo.audio;
      if (!audio || Nimbo.audioResting || audio.state === 'running' || audio.state === 'closed') return;
      audio.resume().catch(function() {});
      Nimbo.restSoundSoon();
    },

    // Silent for a few seconds, the sound rests until the next tune; not sooner, so that
    // the tunes played one after the other do not wait for it each time.
    kSoundRestMs: 3000,
    restSoundSoon: function(afterMs) {
      clearTimeout(Nimbo.restTimer);
      Nimbo.restTimer = setTimeout(function() {
        var audio = Nimbo.audio;
        if (!audio || !Nimbo.soundEnded || audio.state !== 'running') return;
        Nimbo.audioResting = true;
        audio.suspend();
      }, afterMs === undefined ? Nimbo.kSoundRestMs : afterMs);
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
      if (Nimbo.padsDropped) {
        Nimbo.padsDropped = false;
        for (var word = 0; word < 4; ++word) HEAPF64[(readings >> 3) + word] = 0;
        return 1;
      }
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
        if (buttons) Nimbo.useTouch(false);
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
        } else if (Nimbo.storage === 'kept' || Nimbo.storage === 'lost') {
          Nimbo.pullStorage(function() { done(true); });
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
      // Another tab's save takes milliseconds; a wait longer than a moment is shown, and
      // Esc ends it.
      var shown = setTimeout(function() { Nimbo.showWait(stop); }, Nimbo.waitShownAfterMs);
      var ended = function() {
        clearTimeout(timer);
        clearTimeout(shown);
        Nimbo.endWait();
      };
      Nimbo.requestLock(stop.signal, function() {
        ended();
        return hold();
      }).catch(function(error) {
        ended();
        if (error && error.name === 'AbortError') {
          done(false, Boolean(stop.byPlayer));
          return;
        }
        // A lock the browser refuses for another reason is gone without: the lists are
        // read and written all the same.
        console.warn('Pluck the Nimbo: the lock of the lists could not be taken:', error);
        hold();
      });
    },

    // The lists' lock, as navigator.locks.request gives it. The page's head asked for it
    // already, while the program was still on its way (index.html): the first hold takes
    // that request over, unless the head has let it go meanwhile.
    requestLock: function(signal, held) {
      var early = Module['nimboEarlyLock'];
      Module['nimboEarlyLock'] = null;
      if (!early || !early.takeOver()) return navigator.locks.request('nimbo-lists', {signal: signal}, held);
      // What the head read under this lock is still what is stored.
      Nimbo.listsReadEarly = early.lists;
      signal.addEventListener('abort', function() { early.stop.abort(); });
      return early.granted.then(function(letGo) {
        return held().then(letGo);
      });
    },

    waitShownAfterMs: 1000,
    waitText: 'Another tab of this game is busy with the best times, and this tab waits for it (at most a minute). ' +
              'Press Esc to stop waiting: a new time is then kept and saved with the next save.',

    showWait: function(stop) {
      Nimbo.stopWaiting = function() {
        Nimbo.stopWaiting = null;
        stop.byPlayer = true;
        stop.abort();
      };
      Nimbo.showNotice(Nimbo.waitText);
    },

    endWait: function() {
      Nimbo.stopWaiting = null;
      var message = Nimbo.message;
      if (message.className !== 'notice' || message.textContent.indexOf(Nimbo.waitText) < 0) return;
      message.textContent = message.textContent.replace(Nimbo.waitText, '').trim();
      message.hidden = message.textContent === '';
    },

    // Opening IndexedDB takes longer than anything else before the first picture; begun
    // while the program is still being compiled, the lists' first load finds it open.
    // The page's head has begun it already (index.html), for the file system's version
    // and store: the file system takes that database once, and opens its own after that
    // (or where the head's could not be opened, to say why).
    openDatabaseEarly: function() {
      var early = Module['nimboEarlyDatabase'];
      Module['nimboEarlyDatabase'] = null;
      if (early && early.version === IDBFS.DB_VERSION && early.store === IDBFS.DB_STORE_NAME) {
        var getDB = IDBFS.getDB;
        IDBFS.getDB = function(name, callback) {
          if (name !== '/save' || !early) return getDB(name, callback);
          var opened = early.opened;
          early = null;
          opened.then(function(db) {
            if (db && !IDBFS.dbs[name]) IDBFS.dbs[name] = db;
            getDB(name, callback);
          });
        };
      } else if (early) {
        early.opened.then(function(db) {
          if (db) db.close();
        });
      }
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
      Nimbo.readEntriesWithoutContents();
      var read = Nimbo.listsReadEarly;
      Nimbo.listsReadEarly = null;
      if (!read) {
        Nimbo.loadStorage(done);
        return;
      }
      // A read that does not come (IndexedDB stuck) is not waited for longer than any
      // other answer of IndexedDB: the load asks it again, with its own end to the wait.
      var taken = false;
      var take = function(lists) {
        if (taken) return;
        taken = true;
        clearTimeout(timer);
        Nimbo.loadStorage(done, lists);
      };
      var timer = setTimeout(function() { take(null); }, Nimbo.storageWaitMs);
      read.then(take);
    },

    // The first pull of the lists into the file system, from what the page's head read
    // under the lock it held since (lists), where it could.
    loadStorage: function(done, lists) {
      var restore = lists ? Nimbo.takeListsRead(lists) : function() {};
      Nimbo.syncStorage(true, function(error) {
        restore();
        if (error) {
          FS.unmount('/save');
          Nimbo.mount = null;
          Nimbo.storageLost(error);
        } else {
          Nimbo.storage = 'kept';
          Nimbo.tellIfStoreDropped();
        }
        done();
      });
    },

    // The file system asks IndexedDB for the stored files' times, then, in a readwrite
    // transaction, for each file it lacks: this once it is given the times of the records
    // the head read (all keys and all values of the store, in the same order), and stores
    // the files it lacks from those records at once, with no transaction, which a
    // returning player's first picture would wait for. Returns what puts the file
    // system's own ways back.
    takeListsRead: function(lists) {
      var getRemoteSet = IDBFS.getRemoteSet;
      var reconcile = IDBFS.reconcile;
      var times = {};
      var records = {};
      lists.keys.forEach(function(path, at) {
        var record = lists.values[at];
        // The store's index by time holds only records with a time.
        if (!record || !(record.timestamp instanceof Date)) return;
        times[path] = {'timestamp': record.timestamp};
        records[path] = record;
      });
      IDBFS.getRemoteSet = function(mount, callback) {
        IDBFS.getRemoteSet = getRemoteSet;
        IDBFS.getDB(mount.mountpoint, function(error, db) {
          if (error) return callback(error);
          callback(null, {type: 'remote', db: db, entries: times});
        });
      };
      IDBFS.reconcile = function(remote, local, callback) {
        IDBFS.reconcile = reconcile;
        var failed = null;
        var done = function(error) { failed = failed || error; };
        // Folders before the files in them, and files removed before their folders.
        Object.keys(times).sort().forEach(function(path) {
          var held = local.entries[path];
          if (!held || held.timestamp.getTime() !== times[path].timestamp.getTime()) IDBFS.storeLocalEntry(path, records[path], done);
        });
        Object.keys(local.entries).filter(function(path) { return !times[path]; }).sort().reverse()
          .forEach(function(path) { IDBFS.removeLocalEntry(path, done); });
        callback(failed);
      };
      return function() {
        IDBFS.getRemoteSet = getRemoteSet;
        IDBFS.reconcile = reconcile;
      };
    },

    // A stored file without its contents (a damaged store) would fail the whole load of
    // the storage: it is left out, the player is told, and the game gives the list anew.
    readEntriesWithoutContents: function() {
      var store = IDBFS.storeLocalEntry;
      IDBFS.storeLocalEntry = function(path, entry, callback) {
        if (FS.isFile(entry['mode']) && !ArrayBuffer.isView(entry['contents'])) {
          Nimbo.showNotice('The stored list "' + PATH.basename(path) + '" had lost its contents in this ' +
                           'browser\'s storage, so its times are gone; it starts again from the shipped list.');
          callback(null);
          return;
        }
        store(path, entry, callback);
      };
    },

    // The page notes in the browser's other storage that lists were kept. A browser that
    // finds its IndexedDB damaged may drop it whole, and the game would quietly start
    // again from the shipped lists; clearing the site's data clears the note as well.
    storedNote: 'nimbo-lists-stored',
    tellIfStoreDropped: function() {
      var noted = typeof NimboChoice.read(Nimbo.storedNote) === 'string';
      if (!noted || Nimbo.listNames.some(function(name) { return FS.analyzePath('/save/' + name).exists; })) return;
      Nimbo.showNotice('The best times this browser kept for this page are gone: the browser has dropped its ' +
                       'storage of the page, as it does when that storage is damaged. The game starts again ' +
                       'from the shipped lists.');
    },

    noteListsStored: function() { NimboChoice.write(Nimbo.storedNote, '1'); },

    // What other tabs saved, into this tab's copy of the lists. Where IndexedDB fails
    // (the player cleared the site's data, which closes it under the page), it is opened
    // anew, and the tab plays on with what it holds now: what the player cleared stays
    // cleared. Once the page has said that it keeps nothing, the tab's saves since then
    // live only in its copy: those lists are handed to the game as lists brought in, so
    // that their times are ranked into whatever the storage holds by then.
    pullStorage: function(done) {
      var lost = Nimbo.storage === 'lost';
      var had = !lost ? [] : Nimbo.listNames.filter(function(name) { return FS.analyzePath('/save/' + name).exists; })
        .map(function(name) { return {name: name, bytes: FS.readFile('/save/' + name)}; });
      var pulled = function(error) {
        if (error) {
          Nimbo.storageLost(error);
        } else {
          Nimbo.takeBackIn(had);
        }
        done();
      };
      if (lost) {
        Nimbo.reopenStorage(true, pulled);
        return;
      }
      Nimbo.syncStorage(true, function(error) {
        if (!error) {
          done();
          return;
        }
        Nimbo.reopenStorage(true, function(again) { pulled(again && error); });
      });
    },

    // Opens IndexedDB anew and pulls or pushes the lists once more.
    reopenStorage: function(populate, done) {
      var wasLost = Nimbo.storage === 'lost';
      delete IDBFS.dbs[Nimbo.mount.mountpoint];
      Nimbo.syncStorage(populate, function(error) {
        if (error) {
          done(error);
          return;
        }
        Nimbo.storage = 'kept';
        Nimbo.showNotice(wasLost ? 'This browser keeps the best times of this page again.'
                                 : 'The browser\'s storage of this page had closed (as it does when the ' +
                                   'site\'s data is cleared); this tab stores its best times again.');
        done(null);
      });
    },

    // Only what the storage lacks: a list as stored, or as shipped, adds nothing.
    takeBackIn: function(lists) {
      var same = function(path, bytes) {
        if (!FS.analyzePath(path).exists) return false;
        var held = FS.readFile(path);
        return held.length === bytes.length && held.every(function(byte, at) { return byte === bytes[at]; });
      };
      lists.forEach(function(list) {
        if (same('/save/' + list.name, list.bytes) || same('/shipped/' + list.name, list.bytes)) return;
        Nimbo.files.push(list.bytes);
        Nimbo.push({kind: NimboKinds.event.fileOffered, name: list.name, size: list.bytes.length});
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

    // After the first save the page asks the browser to keep its storage; where it does
    // not promise to, the player hears once how to keep the times.
    saved: function() {
      Nimbo.noteListsStored();
      if (Nimbo.persistenceAsked) return;
      Nimbo.persistenceAsked = true;
      var storage = navigator.storage;
      // Firefox asks the player first and answers only then; a question left open is no
      // promise, so the player hears how to keep the times after a few seconds all the same.
      var asked = storage && storage.persist ? storage.persisted().then(function(kept) {
        return kept || Promise.race([storage.persist(), new Promise(function(unanswered) {
          setTimeout(function() { unanswered(false); }, 3000);
        })]);
      }) : Promise.resolve(false);
      asked.catch(function() { return false; }).then(function(kept) {
        if (kept) return;
        Nimbo.showNotice('This browser does not promise to keep your best times (a private window forgets ' +
                         'them when it closes). To keep them, add this page to your home screen, or use ' +
                         'Download best times.');
      });
    },

    // From now on the lists live only as long as the page, unless the storage comes back:
    // the player hears it once.
    storageLost: function(why) {
      console.warn('Pluck the Nimbo: no storage for the best times:', why);
      var told = Nimbo.storage === 'memory' || Nimbo.storage === 'lost';
      Nimbo.storage = Nimbo.mount ? 'lost' : 'memory';
      if (told) return;
      Nimbo.showNotice('This browser keeps nothing for this page, so your best times will not be kept ' +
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
      HEAP32[out >> 2] = NimboKinds.event.none;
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
    stringToUTF8(event.kind === NimboKinds.event.fileOffered ? event.name : (event.key || ''), out + 92, 256);
  },

  nimbo_take_files_up_to__deps: ['$Nimbo'],
  nimbo_take_files_up_to: function(bytes) { Nimbo.largestFile = bytes; },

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
      Nimbo.holdStorage(longestWaitMs, function(held, playerStopped) {
        wakeUp(held ? NimboKinds.storageHold.held
                    : playerStopped ? NimboKinds.storageHold.playerStopped : NimboKinds.storageHold.heldElsewhereTooLong);
      });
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
        if (!error) {
          Nimbo.saved();
          wakeUp(0);
          return;
        }
        Nimbo.reopenStorage(false, function(again) {
          if (again) {
            Nimbo.storageLost(error);
          } else {
            Nimbo.saved();
          }
          wakeUp(0);
        });
      });
    });
  },

  nimbo_release_storage__deps: ['$Nimbo'],
  nimbo_release_storage: function() { Nimbo.letGoOfStorage(); },

  nimbo_await_keys__deps: ['$Nimbo'],
  nimbo_await_keys: function(keys, inGame) {
    Nimbo.awaited = keys;
    Nimbo.keepAwake(!!inGame);
    Nimbo.showTouchKeys(true);
  },

  nimbo_show_message__deps: ['$Nimbo'],
  nimbo_show_message: function(kind, text) { Nimbo.showMessage(kind, UTF8ToString(text)); },

  // The game sleeps for good: nothing wakes it, and its stack is left as it stands.
  nimbo_end_program__deps: ['$Nimbo'],
  nimbo_end_program: function(status) {
    return Asyncify.handleSleep(function() { Nimbo.ended(status); });
  },
});
