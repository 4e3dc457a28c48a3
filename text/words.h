// The word generator: a random grammar of 15 states, one word per call, and
// the stepping that calls it once for every 4 ticks that fall due.
#pragma once

extern int word_state;          // 0 at start; anything but 0..13 acts as 14
extern int subject_is_i;        // 1 after "I", 0 after "YOU"
extern int word_base_tick;      // the tick at which the next word is due
extern const char* current_word;  // the word on show; none before the first

// Emits one word and moves the grammar on, drawing from show_rand().
const char* next_word();
// Generates every word due up to `ticks`, leaving the last in current_word.
void step_words(int ticks);
