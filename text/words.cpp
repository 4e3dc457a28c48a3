// Word generator. (placeholder)
#include "text/words.h"

int word_state = 0;
int subject_is_i = 0;
int word_base_tick = 0;
const char* current_word = nullptr;
const char* next_word() { return "THE"; }
void step_words(int ticks) {
  while (ticks >= word_base_tick) { word_base_tick += 4; current_word = next_word(); }
}
