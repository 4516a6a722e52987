// SPDX-License-Identifier: MIT
// Listening to the page's speaker: before the page loads, the test routes everything the
// page sends to the speakers through an AudioWorklet as well, which hands the samples
// over with their frame numbers. The page itself needs nothing for it.
import { readFileSync } from 'node:fs';

// Runs in the page before its own scripts (evaluateOnNewDocument).
export function installSpeakerTap() {
  // A page not served securely has no AudioWorklet, and no tap.
  if (typeof AudioWorkletNode === 'undefined') return;
  const kTap = `registerProcessor('nimbo-speaker-tap', class extends AudioWorkletProcessor {
    process(inputs) {
      const input = inputs[0] && inputs[0][0];
      if (input && input.some((sample) => sample !== 0)) this.port.postMessage({ frame: currentFrame, samples: input.slice() });
      return true;
    }
  });`;
  const moduleUrl = URL.createObjectURL(new Blob([kTap], { type: 'application/javascript' }));
  const connect = AudioNode.prototype.connect;
  const listened = new WeakMap();
  window.nimboSpeaker = { blocks: [], sampleRate: 0 };
  // The node that stands for the speakers of a context: it sends on to them and, once the
  // tap has loaded, to the tap too.
  function junctionOf(context) {
    if (listened.has(context)) return listened.get(context);
    const junction = new GainNode(context);
    connect.call(junction, context.destination);
    listened.set(context, junction);
    window.nimboSpeaker.sampleRate = context.sampleRate;
    context.audioWorklet.addModule(moduleUrl).then(() => {
      const tap = new AudioWorkletNode(context, 'nimbo-speaker-tap');
      tap.port.onmessage = (message) => window.nimboSpeaker.blocks.push(message.data);
      const silence = new GainNode(context, { gain: 0 });
      connect.call(junction, tap);
      connect.call(tap, silence);
      connect.call(silence, context.destination);
    });
    return junction;
  }
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) return connect.call(this, junctionOf(target.context), ...rest);
    return connect.call(this, target, ...rest);
  };
  // The tap starts loading as soon as a context exists, well before the first tune.
  const Original = window.AudioContext;
  window.AudioContext = class extends Original {
    constructor(...args) {
      super(...args);
      junctionOf(this);
    }
  };
}

// The samples heard in the first seconds from the first heard frame on, as one array.
export async function heardSamples(page, seconds) {
  const { sampleRate, blocks } = await page.evaluate((seconds) => {
    const { sampleRate, blocks } = window.nimboSpeaker;
    const end = blocks.length > 0 ? blocks[0].frame + seconds * sampleRate : 0;
    return {
      sampleRate,
      blocks: blocks.filter((block) => block.frame < end).map((block) => ({ frame: block.frame, samples: Array.from(block.samples) })),
    };
  }, seconds);
  if (blocks.length === 0) return { sampleRate, start: 0, samples: new Float32Array(0) };
  const start = blocks[0].frame;
  const last = blocks[blocks.length - 1];
  const samples = new Float32Array(last.frame + last.samples.length - start);
  for (const block of blocks) samples.set(block.samples, block.frame - start);
  return { sampleRate, start, samples };
}

// The notes in the samples: each starts where the sound rises out of a silence of at least
// a millisecond and ends where such a silence begins. The pitch comes from the rising zero
// crossings between, placed between samples.
export function findNotes({ sampleRate, samples }) {
  const kLoud = 0.01;
  const quietRun = Math.round(sampleRate / 1000);
  const notes = [];
  let i = 0;
  while (i < samples.length) {
    while (i < samples.length && Math.abs(samples[i]) < kLoud) ++i;
    if (i >= samples.length) break;
    const start = i;
    let end = i;
    let quiet = 0;
    for (; i < samples.length && quiet < quietRun; ++i) {
      if (Math.abs(samples[i]) < kLoud) {
        ++quiet;
      } else {
        quiet = 0;
        end = i;
      }
    }
    const crossings = [];
    for (let j = start + 1; j <= end; ++j) {
      if (samples[j - 1] < 0 && samples[j] >= 0) crossings.push(j - 1 + -samples[j - 1] / (samples[j] - samples[j - 1]));
    }
    const hz = crossings.length > 2 ? ((crossings.length - 1) * sampleRate) / (crossings[crossings.length - 1] - crossings[0]) : 0;
    notes.push({ onset: start / sampleRate, length: (end + 1 - start) / sampleRate, hz });
  }
  return notes;
}

// The tones of the first tune the desktop plays in the recorded whole game: the replay's
// record has one line a tone (start, hertz, sound, silence), and a tune's tones follow
// one another without a gap, so the first tune ends where the first gap is.
export function firstRecordedTune(tonesPath) {
  const tones = readFileSync(tonesPath, 'utf8')
    .trim()
    .split('\n')
    .map((line) => {
      const [start, hz, sound, rest] = line.split(/\s+/).map(Number);
      return { start, hz, sound, rest };
    });
  const tune = [tones[0]];
  for (const tone of tones.slice(1)) {
    const previous = tune[tune.length - 1];
    if (Math.abs(previous.start + previous.sound + previous.rest - tone.start) > 2e-6) break;
    tune.push(tone);
  }
  return tune;
}
