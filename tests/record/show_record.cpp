/*
 * Drives the show from its start and boils what it draws and plays down to digests, one text line
 * each. The timeline decides what is sampled: its entries yield ascending frame numbers and
 * adjoining sample spans, which the digest functions then walk in a single forward run between
 * opening and closing the show. Writing and reading a line are inverses, and the reader relies on
 * that to refuse any other spelling.
 */
#include "tests/record/show_record.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "music/music.h"
#include "shell/frame_clock.h"
#include "shell/show.h"

namespace {

constexpr int SOUND_CHUNK = 4096;  // samples per audio_callback call, as the capture asks

constexpr int64_t entry_micros(std::size_t entry) {
  return int64_t{1000} * TICK_MS * timeline[entry].start_tick;
}

// The digest of what the show has drawn, in the colours a program shows.
uint64_t screen_digest() {
  Digest digest;
  const uint8_t* row = screen.pixels;
  for (int y = 0; y < screen_h; ++y, row += screen.pitch)
    for (int x = 0; x < screen_w; ++x) {
      // Hashing the looked-up colour instead of the index makes a palette change alone alter the
      // digest.
      const Rgb colour = palette_rgb[row[x]];
      digest.add(colour.r);
      digest.add(colour.g);
      digest.add(colour.b);
    }
  return digest.value;
}

}  // namespace

std::vector<int64_t> record_moments(int fps) {
  const int64_t last_shown = frame_on_screen_at(SHOW_END_MICROS, fps);
  std::vector<int64_t> moments;
  for (std::size_t entry = 0; entry + 1 < timeline.size(); ++entry) {
    const int64_t first = first_frame_from(entry_micros(entry), fps);
    const int64_t last = std::min(first_frame_from(entry_micros(entry + 1), fps) - 1, last_shown);
    // A phase too short to hold a frame at this rate adds nothing.
    if (first > last) continue;
    // In short phases these coincide: frames 10 to 11 give 10, 10, 11, and the comparison drops
    // the repeat, keeping the list strictly ascending as frame_digests needs.
    for (const int64_t k : {first, (first + last) / 2, last})
      if (moments.empty() || moments.back() < k) moments.push_back(k);
  }
  const int64_t end_frame = first_frame_from(SHOW_END_MICROS, fps);
  if (end_frame <= last_shown) moments.push_back(end_frame);
  return moments;
}

std::vector<SoundRecord> record_spans(int rate) {
  std::vector<SoundRecord> spans;
  for (std::size_t entry = 0; entry + 1 < timeline.size(); ++entry)
    spans.push_back({rate, sample_at(entry_micros(entry), rate),
                     sample_at(entry_micros(entry + 1), rate), 0});
  return spans;
}

int phase_of_frame(int64_t k, int fps) {
  const int tick = static_cast<int>(frame_millis(k, fps) / TICK_MS);
  int phase = 0;
  // The last entry already begun wins, so of two starting on the same tick the later is reported.
  for (std::size_t entry = 0; entry < timeline.size(); ++entry)
    if (timeline[entry].start_tick <= tick) phase = static_cast<int>(entry);
  return phase;
}

std::vector<uint64_t> frame_digests(VideoMode mode, int fps, const std::vector<int64_t>& frames) {
  if (!open_show(mode, 44100)) return {};
  std::vector<uint64_t> digests;
  auto wanted = frames.begin();
  // Every frame from 0 is stepped, wanted or not: {0, 3} steps four and digests two. A repeated or
  // out-of-order number would never match k again, leaving only quit_requested to end the loop.
  for (int64_t k = 0; wanted != frames.end(); ++k) {
    step_frame(frame_millis(k, fps));
    if (k == *wanted) {
      digests.push_back(screen_digest());
      ++wanted;
    }
    if (quit_requested) break;
  }
  close_show();
  return digests;
}

std::vector<uint64_t> sound_digests(int rate, const std::vector<SoundRecord>& spans) {
  if (!open_show(video_modes[0], rate)) return {};
  std::vector<uint64_t> digests;
  std::vector<uint8_t> bytes(2 * SOUND_CHUNK);
  int64_t made = 0;  // samples generated so far
  for (const SoundRecord& span : spans) {
    Digest digest;
    while (made < span.end) {
      // The chunk is cut at the span's end so that no sample of the next span is consumed here: a
      // first span ending at 10000 takes 4096, 4096 and 1808.
      const int count = static_cast<int>(std::min<int64_t>(SOUND_CHUNK, span.end - made));
      audio_callback(nullptr, bytes.data(), 2 * count);
      // Samples in a gap before the span are generated to move the stream on but not hashed.
      for (int i = 0; i < count; ++i)
        if (made + i >= span.first) {
          digest.add(bytes[2 * i]);
          digest.add(bytes[2 * i + 1]);
        }
      made += count;
    }
    digests.push_back(digest.value);
  }
  close_show();
  return digests;
}

std::string record_line(const FrameRecord& frame) {
  char line[96];
  std::snprintf(line, sizeof line, "frame %dx%d %d %" PRId64 " %016" PRIx64, frame.mode.w,
                frame.mode.h, frame.fps, frame.frame, frame.digest);
  return line;
}

std::string record_line(const SoundRecord& sound) {
  char line[96];
  std::snprintf(line, sizeof line, "sound %d %" PRId64 " %" PRId64 " %016" PRIx64, sound.rate,
                sound.first, sound.end, sound.digest);
  return line;
}

// Lines accepted before a bad one stay in record, which is appended to and not cleared first.
bool parse_record(const std::string& text, ShowRecord& record, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    FrameRecord frame{};
    SoundRecord sound{};
    // A line counts only in the spelling record_line gives it, so trailing
    // text or a short digest is refused rather than read past.
    if (std::sscanf(line.c_str(), "frame %dx%d %d %" SCNd64 " %16" SCNx64, &frame.mode.w,
                    &frame.mode.h, &frame.fps, &frame.frame, &frame.digest) == 5 &&
        record_line(frame) == line) {
      record.frames.push_back(frame);
    } else if (std::sscanf(line.c_str(), "sound %d %" SCNd64 " %" SCNd64 " %16" SCNx64,
                           &sound.rate, &sound.first, &sound.end, &sound.digest) == 4 &&
               record_line(sound) == line) {
      record.sounds.push_back(sound);
    } else {
      error = "line " + std::to_string(number) + " is neither a frame nor a sound: " + line;
      return false;
    }
  }
  return true;
}
