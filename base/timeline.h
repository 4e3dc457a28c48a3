// The script of the show: the effect flags, the 17-entry timeline and the
// units of its clock. Plain data that includes nothing of the show, so that
// the drawers that count from an entry, the show module that consumes the
// entries and the tools that report on the show's parts all read one table.
#pragma once

#include <array>
#include <cstdint>

enum : uint16_t {
  FX_CLEAR = 0x0001,     // whole screen to index 0
  FX_BACKDROP = 0x0002,  // whole screen to the cycling colour, unless FX_CLEAR
  FX_LOGO = 0x0004,
  FX_SCROLLER = 0x0008,
  FX_SPHERE = 0x0010,
  FX_PULSE = 0x0020,     // the sphere pulses; only with FX_SPHERE
  FX_COUNTER = 0x0040,
  FX_XORPLANE = 0x0080,
  FX_WORDS = 0x0200,     // one generated word every 4 ticks
  FX_MESSAGE = 0x0400,   // consuming the entry moves on to the next message
  FX_CREDITS = 0x0800,
  FX_END = 0x1000,       // the show ends after this frame
};

struct TimelineEntry {
  uint16_t start_tick;  // in 60 ms ticks
  uint16_t flags;       // replace those of the entry before
};

// The script of the show: when each entry takes effect, and what it shows.
inline constexpr std::array<TimelineEntry, 17> timeline{{
    {0, FX_CLEAR | FX_LOGO | FX_SCROLLER},
    {256, FX_BACKDROP | FX_SPHERE | FX_PULSE | FX_COUNTER},
    {384, FX_CLEAR | FX_LOGO | FX_SPHERE | FX_PULSE | FX_COUNTER},
    {400, FX_CLEAR | FX_LOGO | FX_SPHERE | FX_COUNTER},
    {416, FX_CLEAR | FX_SPHERE},
    {448, FX_CLEAR | FX_SPHERE | FX_MESSAGE},
    {512, FX_SPHERE | FX_PULSE | FX_XORPLANE | FX_MESSAGE},
    {576, FX_SPHERE | FX_PULSE | FX_XORPLANE | FX_MESSAGE},
    {640, FX_SPHERE | FX_PULSE | FX_XORPLANE | FX_MESSAGE},
    {704, FX_SPHERE | FX_PULSE | FX_XORPLANE | FX_MESSAGE},
    {768, FX_BACKDROP | FX_WORDS},
    {896, FX_BACKDROP | FX_WORDS | FX_MESSAGE},
    {962, FX_BACKDROP | FX_SPHERE | FX_PULSE | FX_WORDS | FX_MESSAGE},
    {1024, FX_CLEAR | FX_SPHERE | FX_CREDITS},
    {1152, FX_SPHERE | FX_PULSE | FX_XORPLANE | FX_CREDITS},
    {1344, FX_BACKDROP | FX_SPHERE | FX_PULSE | FX_CREDITS},
    {1536, FX_END},
}};

// The start tick of the first entry that carries `flag`.
constexpr int first_tick_with(uint16_t flag) {
  for (const TimelineEntry& entry : timeline)
    if (entry.flags & flag) return entry.start_tick;
  return -1;
}

inline constexpr int CENTIS_PER_TICK = 6;
inline constexpr int TICK_MS = 10 * CENTIS_PER_TICK;
// The counter and the credits roll count from the entries that first show them.
inline constexpr int COUNTER_START_CENTIS = CENTIS_PER_TICK * first_tick_with(FX_COUNTER);
inline constexpr int CREDITS_START_CENTIS = CENTIS_PER_TICK * first_tick_with(FX_CREDITS);
inline constexpr int SHOW_END_TICK = first_tick_with(FX_END);
inline constexpr int SHOW_END_MS = TICK_MS * SHOW_END_TICK;  // 92160
