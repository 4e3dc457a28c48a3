// The timeline, the demo clock and the frame step shared by every program that
// draws the show.
#include "shell/show.h"

#include "fx/sphere.h"
#include "fx/xor_plane.h"
#include "gfx/layouts.h"
#include "gfx/logo.h"
#include "gfx/screen.h"
#include "text/messages.h"
#include "text/words.h"

// The script of the show: when each entry takes effect, and what it shows.
const std::array<TimelineEntry, 17> timeline{{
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

uint32_t start_time = 0;
int centis = 0;
int ticks = 0;
std::size_t timeline_pos = 0;
uint16_t active_fx = 0;
const char* current_message = nullptr;
int quit_requested = 0;

void advance_timeline() {
  while (!(active_fx & FX_END) && timeline_pos < timeline.size() &&
         timeline[timeline_pos].start_tick <= ticks) {
    const TimelineEntry& entry = timeline[timeline_pos++];
    active_fx = entry.flags;
    if (active_fx & FX_WORDS) word_base_tick = entry.start_tick;
    if (active_fx & FX_MESSAGE) current_message = next_message();
  }
}

void draw_effects() {
  if (active_fx & FX_CLEAR)
    clear_screen();
  else if (active_fx & FX_BACKDROP)
    fill_backdrop(centis);
  if (active_fx & FX_XORPLANE) draw_xor_plane(centis);
  if (active_fx & FX_LOGO) draw_logo(centis);
  if (active_fx & FX_SCROLLER) draw_scroller(centis);
  if (active_fx & FX_SPHERE) draw_sphere_effect(centis, active_fx & FX_PULSE);
  if ((active_fx & FX_WORDS) && current_word) draw_centred_text(current_word);
  if ((active_fx & FX_MESSAGE) && (ticks & 2) && current_message)
    draw_text_block(current_message);
  if (active_fx & FX_CREDITS) draw_credits_roll(centis - CREDITS_START_CENTIS);
  if (active_fx & FX_COUNTER) draw_title_counter(centis);
}

void step_frame(uint32_t now) {
  // The unsigned difference read as signed: correct across a wrap of the
  // millisecond count.
  const auto elapsed = static_cast<int32_t>(now - start_time);
  centis = elapsed / 10;
  ticks = centis / 6;
  advance_timeline();
  if (active_fx & FX_WORDS) step_words(ticks);
  if (active_fx & FX_END) quit_requested = 1;
  draw_effects();
}
