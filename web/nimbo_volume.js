// SPDX-License-Identifier: MIT
// The tunes' volume on the page (src/platform/web/page.h, nimbo_volume): the desktop's
// setting, 0 to 100 of the tunes' full level in whole steps, where 0 plays none. The
// slider's choice is kept by the browser (web/nimbo_choices.js), and the game takes it at
// every tune, so a change holds from the next tune on, in every tab of the game.

mergeInto(LibraryManager.library, {
  $NimboVolume__deps: ['$NimboChoice'],
  $NimboVolume__postset: 'NimboVolume.start();',
  $NimboVolume: {
    loudest: 100,
    choice: null,
    slider: null,
    shown: null,

    start: function() {
      NimboVolume.choice = NimboChoice.kept('nimbo-volume', NimboVolume.wholeVolume, String, 'the volume', NimboVolume.show);
      NimboVolume.slider = document.getElementById('volume');
      NimboVolume.shown = document.getElementById('volume-shown');
      if (!NimboVolume.slider) return;
      NimboVolume.show();
      NimboVolume.slider.addEventListener('input', function() {
        NimboVolume.choice.set(NimboVolume.wholeVolume(NimboVolume.slider.value));
        NimboVolume.show();
      });
    },

    // A volume kept by hand or by another version that is not a whole number from 0 to
    // 100 plays at full volume, as the desktop's settings do, and so does none kept.
    wholeVolume: function(text) {
      if (!/^\d{1,3}$/.test(String(text))) return NimboVolume.loudest;
      var volume = Number(text);
      return volume <= NimboVolume.loudest ? volume : NimboVolume.loudest;
    },

    show: function() {
      if (!NimboVolume.slider) return;
      var volume = NimboVolume.choice.value;
      NimboVolume.slider.value = String(volume);
      NimboVolume.slider.setAttribute('aria-valuetext', volume === 0 ? 'off' : String(volume));
      if (NimboVolume.shown) NimboVolume.shown.textContent = volume === 0 ? 'off' : String(volume);
    },
  },

  nimbo_volume__deps: ['$NimboVolume'],
  nimbo_volume: function() { return NimboVolume.choice.value; },
});
