// SPDX-License-Identifier: MIT
// The player's choices that the browser keeps for the page: the volume, the gamepad and
// the agreement to send to the board. Each is kept in localStorage under a key of its own,
// for the next visits and for the other tabs of the game, which take a change at once,
// and again whenever the page is shown (the player may have cleared the site's data
// meanwhile). Where the browser keeps nothing for the page, a choice lasts as long as the
// tab.

mergeInto(LibraryManager.library, {
  $NimboChoice: {
    // What is kept under the key (a choice, or a note of the page's own): its text, null
    // for nothing, undefined where the browser keeps nothing for the page.
    read: function(key) {
      try {
        return localStorage.getItem(key);
      } catch (error) {
        return undefined;
      }
    },

    // Keeps the text under the key, or nothing for null; gives the browser's error where
    // it cannot, null where it could.
    write: function(key, text) {
      try {
        if (text === null) localStorage.removeItem(key);
        else localStorage.setItem(key, text);
        return null;
      } catch (error) {
        return error;
      }
    },

    // A choice kept under key: fromText makes its value of what is kept (null for nothing,
    // or something kept by hand or by another version), toText what is kept of a value
    // (null for nothing). what names it in the console where it cannot be kept; changed
    // is told its value as read again, after another tab changed it or when the page is
    // shown. Gives {value, set(value)}.
    kept: function(key, fromText, toText, what, changed) {
      var text = NimboChoice.read(key);
      var choice = {
        value: fromText(text === undefined ? null : text),
        set: function(value) {
          choice.value = value;
          var error = NimboChoice.write(key, toText(value));
          if (error) console.warn('Pluck the Nimbo: ' + what + ' cannot be kept:', error);
        },
      };
      var follow = function() {
        var text = NimboChoice.read(key);
        if (text === undefined) return;
        choice.value = fromText(text);
        changed(choice.value);
      };
      // A key of null: another tab cleared the whole storage.
      window.addEventListener('storage', function(event) {
        if (event.key === null || event.key === key) follow();
      });
      document.addEventListener('visibilitychange', function() {
        if (!document.hidden) follow();
      });
      return choice;
    },

    // A tick box's choice: kept as 'yes' while ticked, nothing while not.
    ticked: function(key, what, changed) {
      return NimboChoice.kept(key, function(text) { return text === 'yes'; },
                              function(yes) { return yes ? 'yes' : null; }, what, changed);
    },
  },
});
