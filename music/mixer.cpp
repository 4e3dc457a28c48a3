// Sequencer and mixer. (placeholder until the mixer lands)
#include "music/music.h"

#include <cstdlib>
#include <cstring>

SDL_AudioSpec audio_spec{};
int32_t* mix_buffer = nullptr;
int mix_capacity = 0;
int32_t mix_count = 0;
int32_t song_pos = 0;
int32_t transpose = -5;
uint8_t lead_on = 0;
uint8_t tail_mute = 0;
const std::array<int16_t, 36> note_table{};
const std::array<int8_t, 64> song_table{};

bool allocate_mix_buffer() {
  mix_buffer = static_cast<int32_t*>(std::malloc(8 * static_cast<std::size_t>(audio_spec.freq)));
  mix_capacity = 2 * audio_spec.freq;
  return mix_buffer != nullptr;
}
void free_mix_buffer() { std::free(mix_buffer); mix_buffer = nullptr; }
void audio_callback(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<std::size_t>(len)); }
