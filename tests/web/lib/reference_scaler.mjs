// SPDX-License-Identifier: MIT
// The window's picture worked out the slow and plain way, as the desktop's reference
// scaler does, line for line: the 320 x 200 picture first enlarged by whole factors into
// a large picture of colours, then every window pixel inside the picture's place blended
// from the four enlarged pixels nearest its centre, everything else colour 0. The browser
// test holds the canvas to it; reference_scaler_test.mjs holds it to the C++ one.
//
// Colours are RGBA bytes and every channel is blended alone, so the byte order of the
// desktop's 32-bit pixels does not matter. The functions use nothing but each other, so
// that the test can also run them inside the page (see scalerSource).

// The largest 4:3 rectangle that fits, centred, and the whole factors of the sharp
// enlargement within it (never below 1).
export function fitPicture(windowWidth, windowHeight) {
  const dest = { x: 0, y: 0, width: 0, height: 0 };
  if (windowWidth * 3 <= windowHeight * 4) {
    dest.width = windowWidth;
    dest.height = Math.trunc((windowWidth * 3 + 2) / 4);
  } else {
    dest.height = windowHeight;
    dest.width = Math.trunc((windowHeight * 4 + 1) / 3);
  }
  dest.x = Math.trunc((windowWidth - dest.width) / 2);
  dest.y = Math.trunc((windowHeight - dest.height) / 2);
  return {
    scaleX: Math.max(1, Math.trunc(dest.width / 320)),
    scaleY: Math.max(1, Math.trunc(dest.height / 200)),
    destination: dest,
  };
}

// picture: 64000 colour indices; palette: 1024 bytes, RGBA of each index. Gives the
// window's RGBA bytes, row by row.
export function referenceScale(picture, palette, width, height) {
  const layout = fitPicture(width, height);
  const bigWidth = 320 * layout.scaleX;
  const bigHeight = 200 * layout.scaleY;
  const big = new Uint8Array(bigWidth * bigHeight);
  for (let y = 0; y < bigHeight; ++y) {
    const row = Math.trunc(y / layout.scaleY) * 320;
    for (let x = 0; x < bigWidth; ++x) big[y * bigWidth + x] = picture[row + Math.trunc(x / layout.scaleX)];
  }
  const enlarged = (x, y) => {
    const cx = Math.min(Math.max(x, 0), bigWidth - 1);
    const cy = Math.min(Math.max(y, 0), bigHeight - 1);
    return big[cy * bigWidth + cx] * 4;
  };
  // Where a window pixel's centre falls among the enlarged pixels, in 1/256 of a pixel.
  const position = (i, enlargedLength, length) => Math.floor(((2.0 * i + 1) * enlargedLength * 128.0) / length - 128.0);
  const out = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) out.set(palette.subarray(0, 4), i * 4);
  const dest = layout.destination;
  for (let y = 0; y < dest.height; ++y) {
    const py = position(y, bigHeight, dest.height);
    const top = Math.floor(py / 256);
    const wy = py - top * 256;
    for (let x = 0; x < dest.width; ++x) {
      const px = position(x, bigWidth, dest.width);
      const left = Math.floor(px / 256);
      const wx = px - left * 256;
      const a = enlarged(left, top);
      const b = enlarged(left + 1, top);
      const c = enlarged(left, top + 1);
      const d = enlarged(left + 1, top + 1);
      const at = ((dest.y + y) * width + dest.x + x) * 4;
      for (let channel = 0; channel < 4; ++channel) {
        const value =
          palette[a + channel] * (256 - wx) * (256 - wy) +
          palette[b + channel] * wx * (256 - wy) +
          palette[c + channel] * (256 - wx) * wy +
          palette[d + channel] * wx * wy +
          32768;
        out[at + channel] = Math.floor(value / 65536);
      }
    }
  }
  return out;
}

// The two functions as a script that defines them in the page as window.nimboReference.
export const scalerSource = `(() => {
  ${fitPicture.toString()}
  ${referenceScale.toString()}
  window.nimboReference = { fitPicture, referenceScale };
})();`;
