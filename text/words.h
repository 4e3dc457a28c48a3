// The word generator: a random grammar of 15 states, one word per call, and
// the stepping that calls it once for every 4 ticks that fall due.
#pragma once

// The grammar's states, by the word each one emits.
enum WordState : int {
  SENTENCE_START,  // "THE" and a noun, or the word of TIME_OR_PLACE or SUBJECT
  TIME_OR_PLACE,   // HERE, THERE, NOW, ...
  SUBJECT,         // I, YOU
  NEGATION,        // DON'T, CAN'T, ...
  OBJECT_PRONOUN,  // YOU, ME
  TO_BE,           // AM after I, ARE after YOU
  DOING,           // FALLING, THINKING, ...
  NEED_OR_WANT,
  TO,
  PARTICLE,        // DOWN, OFF, ...
  MODAL,           // CAN, COULD, ...
  SENSE,           // SEE, HEAR, FEEL, THINK
  OBJECT,          // WHAT, SOMETHING, ...
  ARTICLE,         // THE, before a noun
  NOUN,            // WAY, EYES, ...; also any state out of range
};

// A WordState: SENTENCE_START at start and after reset_words(); a run carries
// it on from one word entry of the timeline to the next.
extern int word_state;

extern int subject_is_i;        // 1 after "I", 0 after "YOU"
extern int word_base_tick;      // the tick at which the next word is due
extern const char* current_word;  // the word on show; none before the first

// The grammar at its start, no word due and none on show.
void reset_words();
// Emits one word and moves the grammar on, drawing from show_rand().
const char* next_word();
// Generates every word due up to `ticks`, leaving the last in current_word.
void step_words(int ticks);
