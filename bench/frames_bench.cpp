// Frame benchmarks: each drawer alone and whole frames of each phase of the
// show, in every video mode, beside a memset of the whole screen, the floor
// for any effect that writes every pixel once.
//
// An iteration draws a sequence of frames at the times the demo would draw
// them (2 centis apart at its 50 frames per second), so drawers whose cost
// changes with time are timed over a whole cycle, not at one lucky moment.
// The XOR plane, the sphere and the heaviest frame are timed again in each
// slower form of the span kernels, to show what each vector form buys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/register.h"
#include "bench/stage.h"
#include "bench/table.h"
#include "fx/spans.h"
#include "fx/sphere.h"
#include "fx/xor_plane.h"
#include "gfx/counter.h"
#include "gfx/credits.h"
#include "gfx/layouts.h"
#include "gfx/logo.h"
#include "gfx/screen.h"
#include "gfx/scroller.h"
#include "shell/show.h"
#include "text/messages.h"
#include "text/words.h"

namespace {

constexpr int FRAME_CENTIS = 2;   // the demo's frame interval, 20 ms
constexpr int FRAME_MS = 20;
constexpr int PULSE_CENTIS = 96;  // one shrink-and-grow of the sphere
// The scroller's part of the show: until the first entry without it.
constexpr int OPENING_CENTIS = CENTIS_PER_TICK * timeline[1].start_tick;
constexpr int COUNTER_START_CENTIS = CENTIS_PER_TICK * first_tick_with(FX_COUNTER);
// The roll's part of the show: from its start to the end.
constexpr int CREDITS_CENTIS = CENTIS_PER_TICK * SHOW_END_TICK - CREDITS_START_CENTIS;

struct FrameBench {
  std::string key;                 // the benchmark's name after the mode
  std::string label;               // its row in the table
  int frames;                      // frames drawn per iteration
  std::function<void()> prepare;   // after the mode is set, before timing
  std::function<void(int)> draw;   // draws frame i of the sequence
  SpanForm form = span_form();     // the span kernels' form while it runs
};

std::vector<std::string> sample_words;

void prepare_words() {
  reset_show();
  sample_words.clear();
  for (int i = 0; i < 64; ++i) sample_words.emplace_back(next_word());
}

void fill_whole_surface(int value) {
  std::memset(screen.pixels, value, static_cast<std::size_t>(screen.pitch) * screen_h);
}

std::vector<FrameBench> drawer_benches() {
  return {
      {MEMSET_KEY, "memset of the screen (floor)", 1, {}, [](int i) { fill_whole_surface(i); }},
      {"clear", "clear", 1, {}, [](int) { clear_screen(); }},
      {"backdrop", "backdrop", 24, {}, [](int i) { fill_backdrop(FRAME_CENTIS * i); }},
      {"xor_plane", "XOR plane (zoom cycle)", 96, {},
       [](int i) { draw_xor_plane(FRAME_CENTIS * i); }},
      {"sphere", "sphere, largest", 48, {},
       [](int i) { draw_sphere_effect(FRAME_CENTIS * i, false); }},
      {"sphere_pulse", "sphere, pulse cycle", PULSE_CENTIS, {},
       [](int i) { draw_sphere_effect(i, true); }},
      {"logo", "logo", 96, {}, [](int i) { draw_logo(FRAME_CENTIS * i); }},
      {"scroller", "scroller (whole opening)", OPENING_CENTIS / FRAME_CENTIS, {},
       [](int i) { draw_scroller(FRAME_CENTIS * i); }},
      {"text_block", "text block (six messages)", static_cast<int>(message_texts.size()), {},
       [](int i) { draw_text_block(message_texts[i]); }},
      {"centred_word", "centred word (64 words)", 64, prepare_words,
       [](int i) { draw_centred_text(sample_words[i].c_str()); }},
      {"credits", "credits roll (whole roll)", CREDITS_CENTIS / FRAME_CENTIS, {},
       [](int i) { draw_credits_roll(FRAME_CENTIS * i); }},
      {"counter", "title counter (count to 624)", 384, {},
       [](int i) { draw_title_counter(COUNTER_START_CENTIS + FRAME_CENTIS * i); }},
  };
}

// Whole frames through step_frame, the demo's own frame step, at 50 frames per
// second from `start_tick`, after the timeline has been run up to it.
FrameBench phase_bench(std::string key, std::string label, int start_tick, int frames,
                       int frame_ms) {
  const uint32_t start_ms = static_cast<uint32_t>(start_tick * TICK_MS);
  return {std::move(key), std::move(label), frames,
          [start_ms] {
            reset_show();
            step_frame(start_ms);
          },
          [start_ms, frame_ms](int i) { step_frame(start_ms + static_cast<uint32_t>(frame_ms * i)); }};
}

// A second of frames (48, one pulse cycle) inside each part of the timeline;
// the words phase is taken from tick 962, where its sphere joins it.
std::vector<FrameBench> phase_benches() {
  const int second = PULSE_CENTIS * 10 / FRAME_MS;
  return {
      phase_bench("phase1", "phase 1, tick 0: logo, scroller", 100, second, FRAME_MS),
      phase_bench("phase2", "phase 2, tick 256: backdrop, pulsing sphere, counter", 300, second,
                  FRAME_MS),
      phase_bench("phase3", "phase 3, tick 384: logo, pulsing sphere, counter", 384, second,
                  FRAME_MS),
      phase_bench("phase4", "phase 4, tick 416: sphere, message", 448, second, FRAME_MS),
      phase_bench("phase5", "phase 5, tick 512: XOR plane, pulsing sphere, message", 520, second,
                  FRAME_MS),
      phase_bench("phase6", "phase 6, tick 768: backdrop, words, message, pulsing sphere", 962,
                  second, FRAME_MS),
      phase_bench("phase7a", "phase 7, tick 1024: sphere, credits", 1100, second, FRAME_MS),
      phase_bench("phase7b", "phase 7, tick 1152: XOR plane, pulsing sphere, credits", 1200,
                  second, FRAME_MS),
      phase_bench("phase7c", "phase 7, tick 1344: backdrop, pulsing sphere, credits", 1400,
                  second, FRAME_MS),
      // The target frame: every one of these has the sphere at its largest,
      // over the plane, with a screenful of credits.
      phase_bench("heaviest", "heaviest frame: XOR plane, largest sphere, credits", 1152, 12,
                  PULSE_CENTIS * 10),
  };
}

// `benches` with each row whose key is in `compared` named after its form and
// followed by the same row in every other form this machine runs.
std::vector<FrameBench> with_other_forms(const std::vector<FrameBench>& benches,
                                         const std::vector<std::string>& compared) {
  std::vector<FrameBench> rows;
  for (const FrameBench& bench : benches) {
    if (std::find(compared.begin(), compared.end(), bench.key) == compared.end()) {
      rows.push_back(bench);
      continue;
    }
    // Fastest first, as the forms' own order is plainest first.
    for (auto form = span_forms.rbegin(); form != span_forms.rend(); ++form) {
      if (form->form != bench.form && !span_form_runs(form->form)) continue;
      FrameBench row = bench;
      row.form = form->form;
      if (form->form != bench.form) row.key += std::string("_") + form->key;
      row.label += std::string(", ") + form->name;
      rows.push_back(row);
    }
  }
  return rows;
}

void run_frames(benchmark::State& state, VideoMode mode, const FrameBench& bench) {
  use_span_form(bench.form);
  use_mode(mode);
  if (bench.prepare) bench.prepare();
  for (auto _ : state) {
    for (int i = 0; i < bench.frames; ++i) bench.draw(i);
    benchmark::ClobberMemory();
  }
  state.counters[FRAMES_COUNTER] = bench.frames;
  state.counters["per_frame"] = benchmark::Counter(
      bench.frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

void register_frame_benchmarks() {
  std::vector<FrameBench> all = drawer_benches();
  for (FrameBench& phase : phase_benches()) all.push_back(std::move(phase));
  const std::vector<FrameBench> benches =
      with_other_forms(all, {"xor_plane", "sphere", "heaviest"});
  for (const FrameBench& bench : benches) add_frame_row(bench.key, bench.label);
  for (VideoMode mode : video_modes)
    for (const FrameBench& bench : benches)
      benchmark::RegisterBenchmark((mode_name(mode) + "/" + bench.key).c_str(),
                                   [mode, bench](benchmark::State& state) {
                                     run_frames(state, mode, bench);
                                   })
          ->Unit(benchmark::kMicrosecond);
}
