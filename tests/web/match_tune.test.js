// The whole show's tune as sync.test.js holds it to the reference
// (matchTune): what it lets through and what it refuses, on a made-up tune
// of noise after a silent start, as the show's is.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const { matchTune } = require('./sync.js');

const LENGTH = 300000, QUIET = 5000, LONGEST_GAP = 4410;
const tune = new Int16Array(LENGTH);
for (let i = QUIET, x = 1; i < LENGTH; ++i) {
  x = (x * 48271) % 2147483647;
  tune[i] = (x % 2001) - 1000;
}
const zeros = n => new Int16Array(n);
const joined = (...parts) => {
  const all = new Int16Array(parts.reduce((sum, part) => sum + part.length, 0));
  parts.reduce((at, part) => (all.set(part, at), at + part.length), 0);
  return all;
};
const upTo = n => tune.subarray(0, n), from = n => tune.subarray(n);

test('short silences and short runs left out pass, and are reported', () => {
  const cases = [
    ['the tune as it is', tune, [], []],
    ['a silence put in', joined(upTo(50000), zeros(300), from(50000)), [[50000, 300]], []],
    ['a run left out', joined(upTo(50000), from(50300)), [], [[50000, 300]]],
    ['a silence in the tune\'s quiet start', joined(upTo(3000), zeros(200), from(3000)), [[590, 200]], []],
    ['a silence near the end, silence after', joined(upTo(299000), zeros(300), from(299000), zeros(5000)),
     [[299000, 300]], []],
  ];
  for (const [name, recorded, gaps, skipped] of cases)
    assert.deepStrictEqual(matchTune(recorded, tune, LONGEST_GAP), { gaps, skipped, wrong: -1, end: tune.length +
                           gaps.reduce((sum, [, n]) => sum + n, 0) - skipped.reduce((sum, [, n]) => sum + n, 0) },
                           name);
});

test('a run repeated, a long silence, a long run left out or a tune cut short fail where they begin', () => {
  const cases = [
    ['a run repeated', joined(upTo(50000), from(49700)), 50000],
    ['a silence too long', joined(upTo(50000), zeros(LONGEST_GAP + 100), from(50000)), 50000],
    ['a run too long left out', joined(upTo(50000), from(50000 + LONGEST_GAP + 100)), 50000],
    ['the tune cut short', upTo(200000), 200000],
    ['something else', joined(upTo(50000), new Int16Array(LENGTH - 50000).fill(7)), 50000],
  ];
  for (const [name, recorded, wrong] of cases)
    assert.strictEqual(matchTune(recorded, tune, LONGEST_GAP).wrong, wrong, name);
});
