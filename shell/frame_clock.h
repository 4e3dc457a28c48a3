// The virtual clock of every program that renders the show off its own time
// (the capture, the web page's stills): frame k of a run at `fps` frames per
// second is shown at exactly k / fps seconds and drawn with the millisecond
// count k * 1000 / fps. Times are whole microseconds, so every choice of frame
// or sample below is exact integer arithmetic.
#pragma once

#include <cstdint>

#include "shell/show.h"

inline constexpr int64_t MICROS_PER_SECOND = 1000000;
inline constexpr int64_t SHOW_END_MICROS = int64_t{1000} * SHOW_END_MS;

// The millisecond count frame k is drawn with.
constexpr uint32_t frame_millis(int64_t k, int fps) {
  return static_cast<uint32_t>(k * 1000 / fps);
}
// The first frame shown at or after `micros`.
constexpr int64_t first_frame_from(int64_t micros, int fps) {
  return (micros * fps + MICROS_PER_SECOND - 1) / MICROS_PER_SECOND;
}
// The last frame shown at or before `micros`: the one on screen then.
constexpr int64_t frame_on_screen_at(int64_t micros, int fps) {
  return micros * fps / MICROS_PER_SECOND;
}
// The index of the sample that plays at `micros`, rounded down.
constexpr int64_t sample_at(int64_t micros, int rate) {
  return micros * rate / MICROS_PER_SECOND;
}
// The index of the sample that plays when frame k is shown, rounded down.
constexpr int64_t sample_at_frame(int64_t k, int fps, int rate) {
  return k * rate / fps;
}
