// The timeline advance and the frame step's clock and order of fills.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "fx/sphere.h"
#include "gfx/logo.h"
#include "gfx/screen.h"
#include "music/music.h"
#include "shell/show.h"
#include "test_screen.h"
#include "text/messages.h"
#include "text/words.h"

namespace {

void advance_to(int tick) {
  ticks = tick;
  advance_timeline();
}

TEST(Timeline, StartTicksNeverDecreaseAndOnlyTheLastEntryEnds) {
  for (std::size_t i = 1; i < timeline.size(); ++i)
    EXPECT_LE(timeline[i - 1].start_tick, timeline[i].start_tick);
  for (std::size_t i = 0; i + 1 < timeline.size(); ++i)
    EXPECT_FALSE(timeline[i].flags & FX_END);
  EXPECT_EQ(timeline.back().start_tick, 1536);
  EXPECT_EQ(timeline.back().flags, FX_END);
}

TEST(Timeline, TheFirstFrameConsumesTheOpening) {
  reset_show();
  advance_to(0);
  EXPECT_EQ(active_fx, FX_CLEAR | FX_LOGO | FX_SCROLLER);
  EXPECT_EQ(timeline_pos, 1u);
}

TEST(Timeline, ALateFrameConsumesSeveralEntriesAndTheLastFlagsWin) {
  reset_show();
  advance_to(440);
  EXPECT_EQ(active_fx, FX_CLEAR | FX_SPHERE);
  EXPECT_EQ(message_index, 0);
  advance_to(520);
  EXPECT_EQ(active_fx, FX_SPHERE | FX_PULSE | FX_XORPLANE | FX_MESSAGE);
  EXPECT_EQ(timeline_pos, 7u);
  EXPECT_EQ(message_index, 2);
  EXPECT_EQ(current_message, message_texts[1]);
}

TEST(Timeline, AStalledFrameCatchesUpOnEverything) {
  reset_show();
  advance_to(0);
  advance_to(1000);  // a stall from the opening into the words
  EXPECT_EQ(active_fx, FX_BACKDROP | FX_SPHERE | FX_PULSE | FX_WORDS | FX_MESSAGE);
  EXPECT_EQ(word_base_tick, 962);
  EXPECT_EQ(message_index, 7);
  EXPECT_EQ(current_message, message_texts[5]);
}

TEST(Timeline, EndsAtTheEndEntryAndNeverMovesPastIt) {
  reset_show();
  advance_to(1535);
  EXPECT_EQ(active_fx, FX_BACKDROP | FX_SPHERE | FX_PULSE | FX_CREDITS);
  advance_to(1536);
  EXPECT_EQ(active_fx, FX_END);
  EXPECT_EQ(timeline_pos, timeline.size());
  advance_to(100000);
  EXPECT_EQ(active_fx, FX_END);
  EXPECT_EQ(timeline_pos, timeline.size());
}

// A small screen whose pitch exceeds its width, for whole frames.
struct FrameTest : ::testing::Test {
  static constexpr int W = 61, H = 40, PITCH = 64;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(PITCH * H);
  void SetUp() override {
    reset_show();
    screen = {bytes.data(), PITCH};
    screen_w = W;
    screen_h = H;
    logo_unit = screen_w / 40;
    ASSERT_TRUE(build_sphere_table());
  }
  void TearDown() override {
    screen = {};
    screen_w = 640;
    screen_h = 480;
  }
  uint8_t pixel(int x, int y) const { return bytes[static_cast<std::size_t>(y * PITCH + x)]; }
};

TEST_F(FrameTest, ClockComesFromTheMillisecondsSinceTheStart) {
  start_time = 5000;
  step_frame(5000 + 31234);
  EXPECT_EQ(centis, 3123);
  EXPECT_EQ(ticks, 520);
  // Across a wrap of the millisecond count the difference stays right.
  reset_show();
  start_time = 0xFFFFFF00u;
  step_frame(0x00000100u);
  EXPECT_EQ(centis, 51);
  EXPECT_EQ(ticks, 8);
}

TEST_F(FrameTest, TheBackdropCyclesWithTheClock) {
  step_frame(15360 + 470);  // tick 263: backdrop, centis mod 48 = 47
  EXPECT_EQ(active_fx & (FX_CLEAR | FX_BACKDROP), FX_BACKDROP);
  EXPECT_EQ(pixel(0, 0), 224);
  EXPECT_EQ(pixel(60, 39), 224);
}

TEST_F(FrameTest, TheEndFrameRequestsTheEndAndDrawsNothingNew) {
  step_frame(92150);
  EXPECT_EQ(quit_requested, 0);
  const uint8_t before = pixel(0, 0);
  step_frame(92160);
  EXPECT_EQ(active_fx, FX_END);
  EXPECT_EQ(quit_requested, 1);
  EXPECT_EQ(pixel(0, 0), before);
}

// What a show gives from its start: a digest of every frame at 25 frames per
// second through the counter and the words, whose draws depend on the frames
// drawn before, and the first two seconds of sound.
std::vector<std::size_t> show_digest() {
  std::vector<std::size_t> digest;
  for (uint32_t ms = 0; ms < 62000; ms += 40) {
    step_frame(ms);
    const auto* pixels = reinterpret_cast<const char*>(screen.pixels);
    digest.push_back(std::hash<std::string_view>{}({pixels, static_cast<std::size_t>(screen.pitch) * screen_h}));
  }
  std::vector<uint8_t> sound(2 * 44100);
  audio_callback(nullptr, sound.data(), static_cast<int>(sound.size()));
  digest.push_back(std::hash<std::string_view>{}({reinterpret_cast<const char*>(sound.data()), sound.size()}));
  return digest;
}

TEST(OpenShow, AResetShowReplaysItsStartWhateverCameBefore) {
  ASSERT_TRUE(open_show(video_modes[0], 22050));
  EXPECT_EQ(screen_w, 320);
  EXPECT_EQ(screen_h, 200);
  EXPECT_EQ(samples_per_step, 220);
  const std::vector<std::size_t> fresh = show_digest();
  // Wander: frames out of order, the end reached, sound taken.
  for (const uint32_t ms : {70000u, 3000u, 92160u, 50000u}) step_frame(ms);
  std::vector<uint8_t> sound(5000);
  audio_callback(nullptr, sound.data(), static_cast<int>(sound.size()));
  reset_show();
  EXPECT_EQ(show_digest(), fresh);
  close_show();
  EXPECT_EQ(screen.pixels, nullptr);
  close_show();  // a second close does nothing
}

// The rows of every frame at 5 frames per second over the whole show, read
// through the screen's pitch.
std::vector<uint8_t> visible_frames() {
  std::vector<uint8_t> rows;
  for (uint32_t ms = 0; ms <= SHOW_END_MS; ms += 200) {
    step_frame(ms);
    for (int y = 0; y < screen_h; ++y)
      rows.insert(rows.end(), screen.pixels + y * screen.pitch,
                  screen.pixels + y * screen.pitch + screen_w);
  }
  return rows;
}

// A program's own picture, with rows wider than the mode, gets the same
// frames as the show's picture in memory, and nothing past the width.
TEST(OpenShow, DrawsIntoThePictureItIsHanded) {
  ASSERT_TRUE(open_show(video_modes[0], 8000));
  const std::vector<uint8_t> off_screen = visible_frames();
  TestScreen own(video_modes[0].w, video_modes[0].h, 0x5A);
  ASSERT_TRUE(open_show(video_modes[0], 8000, own.picture));
  EXPECT_EQ(screen.pixels, own.picture.pixels);
  EXPECT_EQ(visible_frames(), off_screen);
  EXPECT_TRUE(own.padding_untouched());
  close_show();
  EXPECT_EQ(screen.pixels, own.picture.pixels) << "the program's picture is its own";
}

TEST(OpenShow, TimelineFactsComeFromTheTimeline) {
  EXPECT_EQ(COUNTER_START_CENTIS, 1536);
  EXPECT_EQ(CREDITS_START_CENTIS, 6144);
  EXPECT_EQ(SHOW_END_TICK, 1536);
  EXPECT_EQ(SHOW_END_MS, 92160);
}

}  // namespace
