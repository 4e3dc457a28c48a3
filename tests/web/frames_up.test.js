// When sync.js takes each frame the page drew to have gone up, on made-up
// animation frames: one frame interval after the callback that drew it, or
// at the next callback if that came sooner; a browser's late callback is
// not counted against the page.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const { Run } = require('./sync.js');

// Callbacks at these test times, the canvas read at each holding the frame
// of that many hundredths of a second (what the previous callback drew).
function run(times, centis) {
  const seen = times.map((time, i) => [time, `frame ${centis[i]}`]);
  const frames = new Map(centis.map(c => [`frame ${c}`, [c]]));
  return new Run({ samples: new Int16Array(1), arrivals: [], seen, frames, clicked: 0 });
}

test('a frame is up one interval after the callback that drew it, or at the next callback if sooner', () => {
  const cases = [
    ['a steady browser', [100, 116, 132, 148, 164], [100, 116, 132, 148, 164]],
    ['a late callback', [100, 116, 132, 192, 208], [100, 116, 132, 148, 208]],
    ['an early one', [100, 116, 132, 140, 156], [100, 116, 132, 140, 156]],
  ];
  for (const [name, times, up] of cases)
    assert.deepStrictEqual(run(times, [0, 1, 2, 3, 4]).up().map(([time]) => time), up, name);
});

test('the first frame went up in time though the browser read it late', () => {
  const late = run([100, 116, 132, 192, 208], [90, 90, 90, 0, 2]);
  assert.strictEqual(late.firstFrameSeen(), 192);
  assert.strictEqual(late.firstFrameUp(), 148);
});
