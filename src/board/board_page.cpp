// SPDX-License-Identifier: MIT
#include "board/board_page.h"

namespace nimbo::board {

const char* BoardPageHtml() {
  return R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pluck the Nimbo: the board</title>
<link rel="stylesheet" href="/board.css">
<script src="/board.js" defer></script>
</head>
<body>
<main>
<h1>Pluck the Nimbo</h1>
<section id="today"><h2>Today's runner</h2><p class="runner"></p><ol></ol><p class="empty">Nobody yet.</p></section>
<section id="yesterday"><h2>Yesterday</h2><p class="runner"></p><ol></ol><p class="empty">Nobody.</p></section>
<section id="best"><h2>The best days</h2><ol></ol><p class="empty">None yet.</p></section>
<p id="fault" hidden>The board cannot be reached.</p>
</main>
</body>
</html>
)";
}

const char* BoardPageStyle() {
  return R"(body { background: #000; color: #aaa; margin: 0; font: 16px/1.25 "DejaVu Sans Mono", monospace; }
main { max-width: 40em; margin: 0 auto; padding: 1em; }
h1 { color: #f55; font-size: 1.5em; margin: 0 0 .5em; letter-spacing: .2em; }
h2 { color: #5f5; font-size: 1em; margin: 1.5em 0 .25em; }
.runner { color: #55f; margin: 0; }
ol { margin: .25em 0; padding-left: 3em; }
li { color: #ff5; white-space: pre; }
li .seconds { color: #5ff; }
.empty { color: #555; }
#fault { color: #f55; }
)";
}

// Every text from the board goes in by textContent, so that a name such as
// "<b>x</b>" shows as those characters.
const char* BoardPageScript() {
  return R"('use strict';
function item(name, seconds, tail) {
  const li = document.createElement('li');
  li.append(document.createTextNode(name.padEnd(11, ' ')));
  const time = document.createElement('span');
  time.className = 'seconds';
  time.textContent = seconds + ' seconds' + (tail || '');
  li.append(time);
  return li;
}
function fill(section, items) {
  const list = section.querySelector('ol');
  list.replaceChildren(...items);
  section.querySelector('.empty').hidden = items.length > 0;
}
async function day(id, date) {
  const answer = await fetch('/api/days/' + date);
  if (!answer.ok) throw new Error(answer.status);
  const board = await answer.json();
  const section = document.getElementById(id);
  section.querySelector('.runner').textContent =
      date.split('-').reverse().join('.') + ': field ' + board.field + ', slowness ' + board.slowness +
      ', ' + board.of + (board.of === 1 ? ' player' : ' players');
  fill(section, board.runs.map((run) => item(run.name, run.seconds)));
}
async function show() {
  try {
    const today = (await (await fetch('/api/today')).json()).date;
    const yesterday = new Date(Date.parse(today + 'T12:00:00Z') - 86400000).toISOString().slice(0, 10);
    await day('today', today);
    await day('yesterday', yesterday);
    const best = await (await fetch('/api/best-days?count=7')).json();
    fill(document.getElementById('best'),
         best.days.map((d) => item(d.name, d.best, ', ' + d.date.split('-').reverse().join('.'))));
    document.getElementById('fault').hidden = true;
  } catch (error) {
    document.getElementById('fault').hidden = false;
  }
}
show();
setInterval(show, 30000);
)";
}

}  // namespace nimbo::board
