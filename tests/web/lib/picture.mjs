// SPDX-License-Identifier: MIT
// Reading the game's 320 x 200 picture as a player reads the screen: the text grid, the
// walls of the field, where the hunter and the runner stand, and the way to the runner.
import { execFileSync } from 'node:child_process';

const kWidth = 320;
const kCellPitch = 11;
const kFieldColumns = 29;
const kFieldRows = 18;
const kWallColour = 6;
const kHunterColour = 14;
const kRunnerColour = 4;

// The character set, from the desktop's own font (the web-fixtures program).
export function loadGlyphs(fixtures) {
  return JSON.parse(execFileSync(fixtures, ['glyphs'], { encoding: 'utf8' }));
}

// The 25 rows of the text grid, each character as its code page 437 byte (so a u-umlaut
// reads as '\x81'); a cell whose pixels match no character reads as '\0'.
// The character set's codes by their shapes, worked out once for each set.
const shapeTables = new WeakMap();
function codesByShape(glyphs) {
  let byShape = shapeTables.get(glyphs);
  if (!byShape) {
    byShape = new Map();
    // The lowest code wins, but a blank reads as ' ' and not as one of the control codes.
    for (let code = 255; code >= 0; --code) byShape.set(glyphs[code].join(','), code);
    byShape.set(glyphs[32].join(','), 32);
    shapeTables.set(glyphs, byShape);
  }
  return byShape;
}

export function readText(picture, glyphs) {
  const byShape = codesByShape(glyphs);
  const rows = [];
  for (let row = 0; row < 25; ++row) {
    let line = '';
    for (let column = 0; column < 40; ++column) {
      const shape = [];
      for (let y = 0; y < 8; ++y) {
        let bits = 0;
        for (let x = 0; x < 8; ++x) {
          if (picture[(row * 8 + y) * kWidth + column * 8 + x] !== 0) bits |= 0x80 >> x;
        }
        shape.push(bits);
      }
      line += String.fromCharCode(byShape.get(shape.join(',')) ?? 0);
    }
    rows.push(line.replace(/ +$/, ''));
  }
  return rows;
}

function pixel(picture, x, y) {
  return picture[y * kWidth + x];
}

// A piece's picture starts two pixels into its cell. The hunter's cross has its corners
// lit; the runner's ring has the middle of its left edge and of its top lit.
function holdsHunter(picture, row, column) {
  const x = kCellPitch * column + 2;
  const y = kCellPitch * row + 2;
  return pixel(picture, x, y) === kHunterColour && pixel(picture, x + 7, y + 7) === kHunterColour && pixel(picture, x + 3, y + 3) === kHunterColour;
}

function holdsRunner(picture, row, column) {
  const x = kCellPitch * column + 2;
  const y = kCellPitch * row + 2;
  return pixel(picture, x, y + 3) === kRunnerColour && pixel(picture, x + 3, y) === kRunnerColour && pixel(picture, x + 3, y + 3) === 0;
}

export function isWall(picture, row, column) {
  return pixel(picture, kCellPitch * column + 5, kCellPitch * row + 5) === kWallColour;
}

// Where the pieces stand, or null for a piece that is not on the field.
export function findPieces(picture) {
  let hunter = null;
  let runner = null;
  for (let row = 0; row < kFieldRows; ++row) {
    for (let column = 0; column < kFieldColumns; ++column) {
      if (!hunter && holdsHunter(picture, row, column)) hunter = { row, column };
      if (!runner && holdsRunner(picture, row, column)) runner = { row, column };
    }
  }
  return { hunter, runner };
}

// Whether the picture shows a field: its grid lines in their colours around every cell.
const kColumnLineColour = 9;
const kRowLineColour = 10;
export function showsField(picture) {
  return pixel(picture, 0, 5) === kColumnLineColour && pixel(picture, 5, 0) === kRowLineColour && pixel(picture, 319 - 1, 0) === kRowLineColour;
}

// Whether the field's grid has begun to build up: its first column lines stand, its row
// lines do not yet.
export function gridStarted(picture) {
  return pixel(picture, 0, 5) === kColumnLineColour && pixel(picture, 5, 0) !== kRowLineColour;
}

const kSteps = [
  { key: 'ArrowUp', rows: -1, columns: 0 },
  { key: 'ArrowLeft', rows: 0, columns: -1 },
  { key: 'ArrowRight', rows: 0, columns: 1 },
  { key: 'ArrowDown', rows: 1, columns: 0 },
];

// The arrow for the hunter's first step along a shortest way around the walls to the
// cell, or null when there is none.
export function arrowTowards(picture, from, to) {
  const free = (row, column) =>
    row >= 0 && row < kFieldRows && column >= 0 && column < kFieldColumns && !isWall(picture, row, column);
  const firstStep = new Map();
  const todo = [];
  for (const step of kSteps) {
    const row = from.row + step.rows;
    const column = from.column + step.columns;
    if (!free(row, column)) continue;
    firstStep.set(row * 100 + column, step);
    todo.push([row, column]);
  }
  while (todo.length > 0) {
    const [row, column] = todo.shift();
    const step = firstStep.get(row * 100 + column);
    if (row === to.row && column === to.column) return step.key;
    for (const next of kSteps) {
      const r = row + next.rows;
      const c = column + next.columns;
      if (!free(r, c) || firstStep.has(r * 100 + c)) continue;
      firstStep.set(r * 100 + c, step);
      todo.push([r, c]);
    }
  }
  return null;
}
