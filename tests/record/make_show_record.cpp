// Writes the record of the show from this build to standard output. Run by
// hand only, when the show is meant to change:
//   build/tests/record/make_show_record > tests/record/show.txt
// and the change to the record is committed with the change to the show.
#include <cstdio>
#include <string>

#include "tests/record/show_record.h"

namespace {

bool print(const std::string& line) { return std::printf("%s\n", line.c_str()) > 0; }

bool print_frames() {
  for (const VideoMode mode : video_modes)
    for (const int fps : RECORD_FPS) {
      const std::vector<int64_t> moments = record_moments(fps);
      const std::vector<uint64_t> digests = frame_digests(mode, fps, moments);
      if (digests.size() != moments.size()) return false;
      for (std::size_t i = 0; i < moments.size(); ++i)
        if (!print(record_line(FrameRecord{mode, fps, moments[i], digests[i]}))) return false;
    }
  return true;
}

bool print_sounds() {
  for (const int rate : RECORD_RATES) {
    std::vector<SoundRecord> spans = record_spans(rate);
    const std::vector<uint64_t> digests = sound_digests(rate, spans);
    if (digests.size() != spans.size()) return false;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      spans[i].digest = digests[i];
      if (!print(record_line(spans[i]))) return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  std::printf(
      "# The record of the show: 64-bit FNV-1a digests of frames and of sound spans,\n"
      "# made by make_show_record and held by the record test (see tests/record/show_record.h).\n"
      "# frame WxH FPS FRAME DIGEST: frame FRAME of a run at FPS, shown at FRAME / FPS s\n"
      "# sound RATE FIRST END DIGEST: samples [FIRST, END) of the stream at RATE Hz\n");
  if (print_frames() && print_sounds() && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "make_show_record: the show could not be opened or the record written\n");
  return 1;
}
