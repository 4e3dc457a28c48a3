// Holds the build to the record of the show in show.txt: every recorded frame
// in every form of the span kernels this machine runs, and every recorded span
// of the sound. The record is written by hand with make_show_record and never
// by a test, so a change that alters the show fails here until the record is
// remade on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "shell/show.h"
#include "tests/record/show_record.h"
#include "tests/unit/kernel_forms.h"

// Names a mode in the tests' messages.
void PrintTo(const VideoMode& mode, std::ostream* out) { *out << mode.w << "x" << mode.h; }

namespace {

constexpr const char* REMAKE =
    "If the show is meant to change, remake the record as the README says.";

// The record as read once, or why it could not be.
struct ReadRecord {
  ShowRecord record;
  std::string error;
};

const ReadRecord& read_record() {
  static const ReadRecord read = [] {
    ReadRecord result;
    std::ifstream file(SHOW_RECORD_FILE);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file)
      result.error = "can't be read";
    else
      parse_record(text.str(), result.record, result.error);
    return result;
  }();
  return read;
}

const ShowRecord& the_record() { return read_record().record; }

// Every test stops at once when the record cannot be read.
class TheRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(read_record().error, "") << "in " << SHOW_RECORD_FILE;
  }
};

bool same_mode(VideoMode a, VideoMode b) { return a.w == b.w && a.h == b.h; }

std::vector<FrameRecord> recorded_frames(VideoMode mode, int fps) {
  std::vector<FrameRecord> frames;
  for (const FrameRecord& frame : the_record().frames)
    if (same_mode(frame.mode, mode) && frame.fps == fps) frames.push_back(frame);
  return frames;
}

std::vector<SoundRecord> recorded_spans(int rate) {
  std::vector<SoundRecord> spans;
  for (const SoundRecord& span : the_record().sounds)
    if (span.rate == rate) spans.push_back(span);
  return spans;
}

// The lines of `recorded` whose digest differs from `made`, at most a few of
// them spelt out, each with what was made instead.
template <typename Line, typename Describe>
std::string differences(const std::vector<Line>& recorded, const std::vector<uint64_t>& made,
                        Describe describe) {
  if (made.size() != recorded.size()) return "the show could not be opened";
  std::string text;
  int count = 0;
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    if (made[i] == recorded[i].digest) continue;
    if (++count <= 5) {
      Line now = recorded[i];
      now.digest = made[i];
      text += "\n  " + describe(recorded[i]) + ": recorded `" + record_line(recorded[i]) +
              "`, now `" + record_line(now) + "`";
    }
  }
  if (count == 0) return {};
  return std::to_string(count) + " of " + std::to_string(recorded.size()) + " differ" + text +
         "\n" + REMAKE;
}

std::string describe_frame(const FrameRecord& frame) {
  const auto entry = static_cast<std::size_t>(phase_of_frame(frame.frame, frame.fps));
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s, in the entry at tick %d",
                static_cast<double>(frame.frame) / frame.fps, timeline[entry].start_tick);
  return text;
}

std::string describe_span(const SoundRecord& span) {
  return "samples " + std::to_string(span.first) + " to " + std::to_string(span.end);
}

class RecordedFrames : public TheRecord,
                       public ::testing::WithParamInterface<std::tuple<VideoMode, int>> {};

TEST_P(RecordedFrames, EveryKernelFormDrawsTheRecordedFrames) {
  const auto [mode, fps] = GetParam();
  const std::vector<FrameRecord> recorded = recorded_frames(mode, fps);
  ASSERT_FALSE(recorded.empty()) << "the record holds no frame of this mode and rate";
  std::vector<int64_t> frames;
  for (const FrameRecord& frame : recorded) frames.push_back(frame.frame);
  for_each_kernel_form([&](const char* form) {
    const std::vector<uint64_t> made = frame_digests(mode, fps, frames);
    const std::string found = differences(recorded, made, describe_frame);
    EXPECT_TRUE(found.empty()) << "With the kernels in " << form << ", " << found;
  });
}

std::string frames_name(const ::testing::TestParamInfo<std::tuple<VideoMode, int>>& info) {
  const auto [mode, fps] = info.param;
  return std::to_string(mode.w) + "x" + std::to_string(mode.h) + "_" + std::to_string(fps) +
         "fps";
}

INSTANTIATE_TEST_SUITE_P(TheRecord, RecordedFrames,
                         ::testing::Combine(::testing::ValuesIn(video_modes),
                                            ::testing::ValuesIn(RECORD_FPS)),
                         frames_name);

class RecordedSound : public TheRecord, public ::testing::WithParamInterface<int> {};

TEST_P(RecordedSound, TheStreamSoundsAsRecorded) {
  const int rate = GetParam();
  const std::vector<SoundRecord> recorded = recorded_spans(rate);
  ASSERT_FALSE(recorded.empty()) << "the record holds no sound at this rate";
  const std::string found = differences(recorded, sound_digests(rate, recorded), describe_span);
  EXPECT_TRUE(found.empty()) << found;
}

INSTANTIATE_TEST_SUITE_P(TheRecord, RecordedSound, ::testing::ValuesIn(RECORD_RATES),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Hz";
                         });

// The record reaches into every phase of the show in every mode at both frame
// rates, and its sound covers the whole show at every rate without a gap, so
// that no phase can drop out of it unseen.
TEST_F(TheRecord, CoversEveryPhaseInEveryModeRateAndFrameRate) {
  for (const VideoMode mode : video_modes)
    for (const int fps : RECORD_FPS) {
      std::set<int> phases;
      for (const FrameRecord& frame : recorded_frames(mode, fps))
        phases.insert(phase_of_frame(frame.frame, fps));
      for (std::size_t entry = 0; entry + 1 < timeline.size(); ++entry)
        EXPECT_TRUE(phases.count(static_cast<int>(entry)))
            << mode.w << "x" << mode.h << " at " << fps << " fps: no frame of the entry at tick "
            << timeline[entry].start_tick;
    }
  for (const int rate : RECORD_RATES) {
    int64_t covered = 0;
    for (const SoundRecord& span : recorded_spans(rate)) {
      EXPECT_EQ(span.first, covered) << "at " << rate << " Hz";
      covered = span.end;
    }
    EXPECT_EQ(covered, int64_t{rate} * SHOW_END_MS / 1000) << "at " << rate << " Hz";
  }
}

// What the generator would write for today's choice of moments and spans is
// what the record holds, key for key, so the two cannot drift apart.
TEST_F(TheRecord, HoldsEveryChosenMomentAndSpan) {
  std::vector<std::string> chosen, held;
  for (const VideoMode mode : video_modes)
    for (const int fps : RECORD_FPS)
      for (const int64_t k : record_moments(fps))
        chosen.push_back(record_line(FrameRecord{mode, fps, k, 0}));
  for (const int rate : RECORD_RATES)
    for (const SoundRecord& span : record_spans(rate)) chosen.push_back(record_line(span));
  for (FrameRecord frame : the_record().frames) {
    frame.digest = 0;
    held.push_back(record_line(frame));
  }
  for (SoundRecord span : the_record().sounds) {
    span.digest = 0;
    held.push_back(record_line(span));
  }
  EXPECT_EQ(held, chosen);
}

}  // namespace
