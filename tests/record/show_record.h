// The record of the show: digests of the frames at chosen moments of every
// phase of the timeline, in each video mode at two frame rates, and of the
// sound over every phase at several rates, kept one per line in show.txt.
//
// A line is `frame WxH FPS K DIGEST`, frame K of a run at FPS stepped from
// the start of the show as the capture steps it, or `sound RATE FIRST END
// DIGEST`, stream samples [FIRST, END) at RATE Hz generated as the capture
// generates them. DIGEST is 64-bit FNV-1a in 16 hex digits: over the frame's
// colours (palette_rgb, three bytes a pixel, row by row, the pitch's padding
// left out) or over the samples as signed 16-bit little-endian bytes. Lines
// starting with '#' are comments.
//
// make_show_record writes the record from the build at hand; the record test
// holds every build to it. Both take their moments and spans from here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/screen.h"

inline constexpr std::array<int, 2> RECORD_FPS{60, 25};
inline constexpr std::array<int, 6> RECORD_RATES{8000, 11025, 22050, 44100, 48000, 96000};

// 64-bit FNV-1a, fed a byte at a time.
struct Digest {
  uint64_t value = 14695981039346656037ull;
  void add(uint8_t byte) { value = (value ^ byte) * 1099511628211ull; }
};

struct FrameRecord {
  VideoMode mode;
  int fps;
  int64_t frame;
  uint64_t digest;
};
struct SoundRecord {
  int rate;
  int64_t first, end;  // stream samples [first, end)
  uint64_t digest;
};
struct ShowRecord {
  std::vector<FrameRecord> frames;
  std::vector<SoundRecord> sounds;
};

// The frames recorded for a run at `fps`, in order: in each phase of the
// timeline its first frame, its middle one and its last, and the frame of the
// end entry where a run at that rate shows it.
std::vector<int64_t> record_moments(int fps);
// The spans recorded at `rate`, in order: one for each phase, from the sample
// that plays when the phase begins to the one where the next begins.
std::vector<SoundRecord> record_spans(int rate);

// The index of the timeline entry in effect when frame k of a run at fps is
// drawn; for messages.
int phase_of_frame(int64_t k, int fps);

// Opens the show at `mode`, steps every frame of a run at `fps` from the start
// up to the last of `frames` (ascending) and returns each one's digest; empty
// if the show could not be opened.
std::vector<uint64_t> frame_digests(VideoMode mode, int fps, const std::vector<int64_t>& frames);
// Opens the show at `rate` and generates its sound from the start through the
// last span (ascending, not overlapping), returning each span's digest; empty
// if the show could not be opened.
std::vector<uint64_t> sound_digests(int rate, const std::vector<SoundRecord>& spans);

// One line of the record, without its newline.
std::string record_line(const FrameRecord& frame);
std::string record_line(const SoundRecord& sound);
// Reads a record from `text`; on a line it cannot read, returns false with
// `error` naming the line.
bool parse_record(const std::string& text, ShowRecord& record, std::string& error);
