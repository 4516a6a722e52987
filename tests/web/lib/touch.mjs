// SPDX-License-Identifier: MIT
// Fingers on a touch screen for the browser test and the benchmark: touches sent through
// the DevTools protocol, as a touch screen sends them, several at once when asked.
import assert from 'node:assert/strict';

export class Fingers {
  constructor(page) {
    this.page = page;
    this.session = null;
    this.down = new Map();
  }
  async send(type) {
    this.session ??= await this.page.createCDPSession();
    const touchPoints = [...this.down].map(([id, { x, y }]) => ({ x, y, id, radiusX: 4, radiusY: 4, force: 1 }));
    await this.session.send('Input.dispatchTouchEvent', { type, touchPoints });
  }
  async put(id, x, y) {
    this.down.set(id, { x, y });
    await this.send('touchStart');
  }
  async move(id, x, y) {
    this.down.set(id, { x, y });
    await this.send('touchMove');
  }
  async lift(id) {
    this.down.delete(id);
    await this.send('touchEnd');
  }
  async tap(x, y) {
    await this.put(0, x, y);
    await this.lift(0);
  }
}

// The rectangle of an element that is shown.
export async function boxOf(page, selector) {
  const box = await page.evaluate((selector) => {
    const element = document.querySelector(selector);
    const style = element && getComputedStyle(element);
    if (!element || element.hidden || style.display === 'none' || style.visibility === 'hidden') return null;
    return element.getBoundingClientRect().toJSON();
  }, selector);
  assert.ok(box && box.width > 0 && box.height > 0, `${selector} is not shown`);
  return box;
}

export async function tapKey(page, fingers, key) {
  const box = await boxOf(page, `#keys button[data-key="${key}"]`);
  await fingers.tap(box.x + box.width / 2, box.y + box.height / 2);
}

// Where the thumb goes for an arrow of the pad: two thirds out from its middle.
export async function arrowPoint(page, arrow) {
  const box = await boxOf(page, '#pad');
  const [dx, dy] = { ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] }[arrow];
  return { x: box.x + box.width / 2 + (dx * box.width) / 3, y: box.y + box.height / 2 + (dy * box.height) / 3 };
}

export async function tapArrow(page, fingers, arrow) {
  const { x, y } = await arrowPoint(page, arrow);
  await fingers.tap(x, y);
}
