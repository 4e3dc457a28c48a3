// The show: the demo clock, the effect flags, the 17-entry timeline and the
// frame step that advances it and draws the active effects in their order.
//
// The frame step takes the time as an argument, so the demo drives it from
// SDL_GetTicks() and the capture program from a virtual clock.
#pragma once

#include <array>
#include <cstddef>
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

inline constexpr int CREDITS_START_CENTIS = 6144;  // tick 1024

extern const std::array<TimelineEntry, 17> timeline;

extern uint32_t start_time;  // SDL's millisecond count when the show began
extern int centis;           // hundredths of a second since the show began
extern int ticks;            // 60 ms units since the show began
extern std::size_t timeline_pos;  // the next entry not yet consumed
extern uint16_t active_fx;        // the flags of the last consumed entry
extern const char* current_message;  // chosen by the last FX_MESSAGE entry
extern int quit_requested;        // the loop ends after the frame that sees it

// Consumes every entry whose start tick has come by `ticks`.
void advance_timeline();
// Runs the active effects, in their fixed order, into the locked screen.
void draw_effects();
// One frame at millisecond count `now`: clock, timeline, words, effects.
// The caller holds the surface lock, and flips afterwards.
void step_frame(uint32_t now);
