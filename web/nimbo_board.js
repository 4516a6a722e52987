// SPDX-License-Identifier: MIT
// The page's part of today's runner and the world board (src/platform/web/page_board.h):
// the button that opens the page for today's runner, the player's agreement to send its
// records, and the posts to the board that served the page. Nothing is sent without the
// agreement, and nothing but a record and the name the player typed: no cookie, no
// referrer, no id of the browser.

mergeInto(LibraryManager.library, {
  $NimboBoard__postset: 'NimboBoard.start();',
  $NimboBoard: {
    // The page plays today's runner when opened as ?daily; the day comes from the
    // browser's clock in UTC and fixes the runner, so there is nothing else to give.
    daily: false,
    agreedKey: 'nimbo-board-agreed',
    posts: {},
    nextTicket: 1,
    // The game asks for the agreement at every look at its keys, dozens of times a
    // second; the storage is read when the page starts, when another tab changes it and
    // when the page is shown again (the player may have cleared the site's data meanwhile).
    agreedNow: false,
    // A board that has not answered in this long counts as not reached this time.
    postWaitMs: 15000,

    start: function() {
      var agree = document.getElementById('board-agree');
      var readAgreement = function() {
        NimboBoard.agreedNow = NimboBoard.agreed();
        if (agree) agree.checked = NimboBoard.agreedNow;
      };
      readAgreement();
      // Another tab's choice holds here too.
      window.addEventListener('storage', readAgreement);
      document.addEventListener('visibilitychange', function() {
        if (!document.hidden) readAgreement();
      });
      NimboBoard.daily = new URLSearchParams(location.search).has('daily');
      var button = document.getElementById('todays-runner');
      if (button) {
        button.textContent = NimboBoard.daily ? 'Classic game' : 'Today\u2019s runner';
        button.title = NimboBoard.daily ? 'Choose the slowness and the field yourself again'
                                        : 'One game a day for everyone: the same runner for every player today';
        button.addEventListener('click', function() { location.assign(NimboBoard.daily ? './' : './?daily'); });
      }
      if (agree) agree.addEventListener('change', function() { NimboBoard.setAgreed(agree.checked); });
    },

    agreed: function() {
      try {
        return localStorage.getItem(NimboBoard.agreedKey) === 'yes';
      } catch (error) {
        return false;
      }
    },

    setAgreed: function(yes) {
      try {
        if (yes) localStorage.setItem(NimboBoard.agreedKey, 'yes');
        else localStorage.removeItem(NimboBoard.agreedKey);
      } catch (error) {
        console.warn('Pluck the Nimbo: the choice to send cannot be kept:', error);
      }
      NimboBoard.agreedNow = NimboBoard.agreed();
    },

    // The answer is the board's when it is the board's JSON: a place, or a refusal with
    // its reason; anything else (no network, a server without a board) is none.
    post: function(name, record) {
      var ticket = NimboBoard.nextTicket++;
      var post = NimboBoard.posts[ticket] = {status: 0, place: 0, of: 0};
      var stop = new AbortController();
      var timer = setTimeout(function() { stop.abort(); }, NimboBoard.postWaitMs);
      fetch('api/runs', {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({name: name, record: record}),
        credentials: 'omit',
        referrerPolicy: 'no-referrer',
        cache: 'no-store',
        signal: stop.signal,
      }).then(function(response) {
        return response.json().then(function(answer) {
          var placed = typeof answer.place == 'number' && typeof answer.of == 'number';
          var refused = typeof answer.error == 'string';
          if (response.ok ? !placed : !refused) throw new Error('no board answered');
          if (!response.ok) console.warn('Pluck the Nimbo: the board refused a record:', answer.error);
          post.status = response.status;
          post.place = placed ? answer.place : 0;
          post.of = placed ? answer.of : 0;
        });
      }).catch(function() {
        post.status = -1;
      }).finally(function() {
        clearTimeout(timer);
      });
      return ticket;
    },
  },

  nimbo_daily_day__deps: ['$NimboBoard'],
  nimbo_daily_day: function() { return NimboBoard.daily ? Math.floor(Date.now() / 86400000) : -1; },

  nimbo_board_agreed__deps: ['$NimboBoard'],
  nimbo_board_agreed: function() { return NimboBoard.agreedNow ? 1 : 0; },

  nimbo_board_post__deps: ['$NimboBoard'],
  nimbo_board_post: function(name, record) { return NimboBoard.post(UTF8ToString(name), UTF8ToString(record)); },

  nimbo_board_result__deps: ['$NimboBoard'],
  nimbo_board_result: function(ticket, place, of) {
    var post = NimboBoard.posts[ticket];
    if (!post) return -1;
    if (post.status === 0) return 0;
    delete NimboBoard.posts[ticket];
    HEAPF64[place >> 3] = post.place;
    HEAPF64[of >> 3] = post.of;
    return post.status;
  },
});
