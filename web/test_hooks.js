// SPDX-License-Identifier: MIT
// The test build's window.nimboTest, for the browser test to hold the canvas to the
// game's picture: the picture the canvas shows now, the colours it was drawn in, how many
// pictures were drawn, and a fault on order (the last changed rectangle of each picture
// left off the canvas) to see that the test notices. The shipped page has none of it.

mergeInto(LibraryManager.library, {
  $NimboTest__postset: 'NimboTest.start();',
  $NimboTest: {
    picture: 0,
    colours: 0,
    start: function() {
      window.nimboTest = {
        pictures: 0,
        dropRect: false,
        picture: function() { return NimboTest.copied(NimboTest.picture, 320 * 200); },
        palette: function() { return NimboTest.copied(NimboTest.colours, 256 * 4); },
      };
    },

    // The bytes at address in the program's memory, or as many zeros before the first picture.
    copied: function(address, bytes) {
      var copy = new Uint8Array(bytes);
      if (address) copy.set(HEAPU8.subarray(address, address + bytes));
      return copy;
    },
  },

  nimbo_test_picture_drawn__deps: ['$NimboTest'],
  nimbo_test_picture_drawn: function(picture, colours) {
    NimboTest.picture = picture;
    NimboTest.colours = colours;
    window.nimboTest.pictures++;
  },

  // The browser test plays today's runner on a day of its own, set as window.nimboTestDay
  // (days since 1970) before the page loads, so that a run across midnight plays one day
  // throughout. Safe, since a player can set the browser's clock anyway: only a board
  // whose today it is believes a day's record.
  nimbo_test_daily_day__deps: ['nimbo_daily_day'],
  nimbo_test_daily_day: function() {
    var day = _nimbo_daily_day();
    return day >= 0 && typeof window.nimboTestDay === 'number' ? window.nimboTestDay : day;
  },

  // Asked for by the page's address, since not every engine's driver can run a script
  // before the page's own.
  nimbo_test_fail_in_hold: function() { return location.search.includes('nimbo-test-fail-in-hold') ? 1 : 0; },

  nimbo_test_drop_rect__deps: ['$NimboTest'],
  nimbo_test_drop_rect: function() { return window.nimboTest.dropRect ? 1 : 0; },
});
