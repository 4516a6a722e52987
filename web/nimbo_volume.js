// SPDX-License-Identifier: MIT
// The tunes' volume on the page (src/platform/web/page.h, nimbo_volume): the desktop's
// setting, 0 to 100 of the tunes' full level in whole steps, where 0 plays none. The
// slider keeps it in this browser's localStorage, and the game takes it at every tune, so
// a change holds from the next tune on, in every tab of the game.

mergeInto(LibraryManager.library, {
  $NimboVolume__postset: 'NimboVolume.start();',
  $NimboVolume: {
    key: 'nimbo-volume',
    loudest: 100,
    volume: 100,
    slider: null,
    shown: null,

    start: function() {
      NimboVolume.volume = NimboVolume.stored();
      NimboVolume.slider = document.getElementById('volume');
      NimboVolume.shown = document.getElementById('volume-shown');
      if (!NimboVolume.slider) return;
      NimboVolume.show();
      NimboVolume.slider.addEventListener('input', function() {
        NimboVolume.volume = NimboVolume.wholeVolume(NimboVolume.slider.value);
        NimboVolume.show();
        try {
          localStorage.setItem(NimboVolume.key, String(NimboVolume.volume));
        } catch (error) {
          console.warn('Pluck the Nimbo: the volume cannot be kept:', error);
        }
      });
      // Another tab's choice holds here too.
      window.addEventListener('storage', function(event) {
        if (event.key !== null && event.key !== NimboVolume.key) return;
        NimboVolume.volume = NimboVolume.stored();
        NimboVolume.show();
      });
    },

    // A volume kept by hand or by another version that is not a whole number from 0 to
    // 100 plays at full volume, as the desktop's settings do.
    wholeVolume: function(text) {
      if (!/^\d{1,3}$/.test(String(text))) return NimboVolume.loudest;
      var volume = Number(text);
      return volume <= NimboVolume.loudest ? volume : NimboVolume.loudest;
    },

    stored: function() {
      var text = null;
      try {
        text = localStorage.getItem(NimboVolume.key);
      } catch (error) {
        // The browser keeps nothing for the page: the volume lasts as long as the tab.
      }
      return text === null ? NimboVolume.loudest : NimboVolume.wholeVolume(text);
    },

    show: function() {
      NimboVolume.slider.value = String(NimboVolume.volume);
      NimboVolume.slider.setAttribute('aria-valuetext', NimboVolume.volume === 0 ? 'off' : String(NimboVolume.volume));
      if (NimboVolume.shown) NimboVolume.shown.textContent = NimboVolume.volume === 0 ? 'off' : String(NimboVolume.volume);
    },
  },

  nimbo_volume__deps: ['$NimboVolume'],
  nimbo_volume: function() { return NimboVolume.volume; },
});
