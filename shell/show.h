// The show: the one module every program shares. It opens a show (the picture
// it draws into and the one-time precomputation), steps it frame by frame
// from a millisecond time, puts it back to its start, and closes it; and it
// owns the demo clock, the effect flags and the 17-entry timeline.
//
// The frame step takes the time as an argument, so the demo drives it from
// SDL's millisecond clock, the capture program from a virtual clock and the
// web page from the browser's animation callback. A program owns the picture
// and the audio device: it presents what the show drew into `screen`, in the
// colours of palette_rgb, and plays what audio_callback gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gfx/screen.h"

// --- The API every program uses ---

// Opens a show at `mode` and `rate` Hz that draws into `picture`, which the
// program owns and presents: the one-time precomputation in its fixed order
// (sphere table, seed 0, instruments, mix buffer, logo unit), then the state
// before the first frame, its clock counting from 0. Logs and returns false on
// a failure, having released what it made.
bool open_show(VideoMode mode, int rate, Screen picture);
// The same, off screen: the show draws into a picture of its own in memory,
// rows packed at the mode's width, for programs that present from memory.
bool open_show(VideoMode mode, int rate);
// Points the next frames at `picture`. A program whose pixels move (a surface
// locked around each frame, replaced by each mode set) hands them over before
// every frame.
void use_screen(Screen picture);
// Starts the clock: the first frame of the show is due at millisecond count
// `now`.
void start_clock(uint32_t now);
// One frame at millisecond count `now`: clock, timeline, words, effects, drawn
// into `screen`. The program makes the picture writable before (locks it) and
// presents it afterwards.
void step_frame(uint32_t now);
// Puts every piece of show state back to just after opening: the timeline,
// the clock, the words, the messages, the sequencer and the place in the
// random sequence. Frames stepped from time 0 then come out exactly as in a
// program that has just started.
void reset_show();
// Releases what open_show() made; safe to call twice.
void close_show();

// --- The script: the effect flags and the timeline ---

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
// The credits roll counts its own time from the entry that starts it.
inline constexpr int CREDITS_START_CENTIS = CENTIS_PER_TICK * first_tick_with(FX_CREDITS);
inline constexpr int SHOW_END_TICK = first_tick_with(FX_END);
inline constexpr int SHOW_END_MS = TICK_MS * SHOW_END_TICK;  // 92160

// --- The show's state, read by programs and tests ---

extern uint32_t start_time;  // the millisecond count at which the show began
extern int centis;           // hundredths of a second since the show began
extern int ticks;            // 60 ms units since the show began
extern std::size_t timeline_pos;  // the next entry not yet consumed
extern uint16_t active_fx;        // the flags of the last consumed entry
extern const char* current_message;  // chosen by the last FX_MESSAGE entry
// The show ends after the frame that sees it: set by the END entry, or by a
// program whose user asked to stop.
extern int quit_requested;

// --- The frame step's parts, called on their own only by tests ---

// Consumes every entry whose start tick has come by `ticks`.
void advance_timeline();
// Runs the active effects, in their fixed order, into the screen.
void draw_effects();
