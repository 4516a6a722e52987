// SPDX-License-Identifier: MIT
// The page's part of today's runner and the world board (src/platform/web/page_board.h):
// the button that opens the page for today's runner, the player's agreement to send its
// records, and the posts to the board that served the page. Nothing is sent without the
// agreement, and nothing but a record and the name the player typed: no cookie, no
// referrer, no id of the browser.

mergeInto(LibraryManager.library, {
  $NimboBoard__deps: ['$NimboChoice'],
  $NimboBoard__postset: 'NimboBoard.start();',
  $NimboBoard: {
    // The page plays today's runner when opened as ?daily; the day comes from the
    // browser's clock in UTC and fixes the runner, so there is nothing else to give.
    daily: false,
    posts: {},
    nextTicket: 1,
    // The player's agreement (web/nimbo_choices.js), which the game asks for at every look
    // at its keys, dozens of times a second: it is read from the storage only when the
    // page starts, when another tab changes it and when the page is shown again.
    agreement: null,
    // A board that has not answered in this long counts as not reached this time.
    postWaitMs: 15000,

    start: function() {
      var agree = document.getElementById('board-agree');
      NimboBoard.agreement = NimboChoice.ticked('nimbo-board-agreed', 'the choice to send', function(agreed) {
        if (agree) agree.checked = agreed;
      });
      if (agree) agree.checked = NimboBoard.agreement.value;
      NimboBoard.daily = new URLSearchParams(location.search).has('daily');
      var button = document.getElementById('todays-runner');
      if (button) {
        button.textContent = NimboBoard.daily ? 'Classic game' : 'Today\u2019s runner';
        button.title = NimboBoard.daily ? 'Choose the slowness and the field yourself again'
                                        : 'One game a day for everyone: the same runner for every player today';
        button.addEventListener('click', function() { location.assign(NimboBoard.daily ? './' : './?daily'); });
      }
      if (agree) agree.addEventListener('change', function() { NimboBoard.agreement.set(agree.checked); });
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
  nimbo_board_agreed: function() { return NimboBoard.agreement.value ? 1 : 0; },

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
