// The show every program shares: opening it, the frame step that advances
// the timeline and draws the active effects in their order, and the reset
// that puts it back to its first frame.
#include "shell/show.h"

#include <cstdlib>

#include "base/log.h"
#include "base/random.h"
#include "fx/sphere.h"
#include "fx/xor_plane.h"
#include "gfx/counter.h"
#include "gfx/credits.h"
#include "gfx/layouts.h"
#include "gfx/logo.h"
#include "gfx/scroller.h"
#include "music/music.h"
#include "text/messages.h"
#include "text/words.h"

uint32_t start_time = 0;
int centis = 0;
int ticks = 0;
std::size_t timeline_pos = 0;
uint16_t active_fx = 0;
const char* current_message = nullptr;
int quit_requested = 0;

namespace {

constexpr uint32_t SHOW_SEED = 0;

uint8_t* own_picture = nullptr;      // the picture of a show opened off screen
RandomState random_after_prepare{};  // where the frames' draws begin

// Says what memory ran out for; false, as the step that failed.
bool out_of_memory(const char* what) {
  demo_log("Not enough memory for the %s.\n", what);
  return false;
}

// The one-time precomputation for the current screen size and output_rate,
// in its fixed order. Logs and returns false when memory runs out.
bool prepare_show() {
  if (!build_sphere_table()) return out_of_memory("sphere table");
  show_srand(SHOW_SEED);
  samples_per_step = output_rate / 100;
  if (!synthesize_instruments()) return out_of_memory("instruments");
  random_after_prepare = random_state;
  if (!allocate_mix_buffer()) return out_of_memory("mix buffer");
  logo_unit = screen_w / 40;
  return true;
}

void free_own_picture() {
  if (own_picture && screen.pixels == own_picture) screen = {};
  std::free(own_picture);
  own_picture = nullptr;
}

}  // namespace

bool open_show(VideoMode mode, int rate, Screen picture) {
  close_show();
  screen_w = mode.w;
  screen_h = mode.h;
  output_rate = rate;
  screen = picture;
  if (!prepare_show()) {
    close_show();
    return false;
  }
  reset_show();
  return true;
}

bool open_show(VideoMode mode, int rate) {
  close_show();
  const auto bytes = static_cast<std::size_t>(mode.w) * static_cast<std::size_t>(mode.h);
  auto* picture = static_cast<uint8_t*>(std::calloc(bytes, 1));
  if (!picture) {
    demo_log("Not enough memory for a %dx%d picture.\n", mode.w, mode.h);
    return false;
  }
  if (!open_show(mode, rate, Screen{picture, mode.w})) {
    screen = {};
    std::free(picture);
    return false;
  }
  own_picture = picture;
  return true;
}

void use_screen(Screen picture) { screen = picture; }

void start_clock(uint32_t now) { start_time = now; }

void reset_show() {
  start_time = 0;
  centis = 0;
  ticks = 0;
  timeline_pos = 0;
  active_fx = 0;
  current_message = nullptr;
  quit_requested = 0;
  message_index = 0;
  reset_words();
  random_state = random_after_prepare;
  reset_sequencer();
}

void close_show() {
  free_own_picture();
  free_instruments();
  free_mix_buffer();
  free_sphere_table();
}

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
  ticks = centis / CENTIS_PER_TICK;
  advance_timeline();
  if (active_fx & FX_WORDS) step_words(ticks);
  if (active_fx & FX_END) quit_requested = 1;
  draw_effects();
}
