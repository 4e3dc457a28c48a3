// The word generator: one small function per grammar state, each taking its
// draws from the random sequence in a fixed order (word first, then the next
// state), so the sentences depend only on the random sequence.
#include "text/words.h"

#include <array>
#include <cstddef>

#include "shell/random.h"

int word_state = 0;
int subject_is_i = 0;
int word_base_tick = 0;
const char* current_word = nullptr;

namespace {

// The word lists, in the order the draws index them.
constexpr std::array<const char*, 6> times_and_places{
    "HERE", "THERE", "NOW", "TOMORROW", "TODAY", "NEVER"};
constexpr std::array<const char*, 4> negations{
    "DON'T", "CAN'T", "WON'T", "COULDN'T"};
constexpr std::array<const char*, 9> doings{
    "FALLING", "THINKING", "DREAMING", "CRYING", "LYING",
    "REACHING", "BREATHING", "BURNING", "RUNNING"};
constexpr std::array<const char*, 5> particles{
    "DOWN", "OFF", "OUT", "UP", "ABOUT"};
constexpr std::array<const char*, 5> modals{
    "CAN", "COULD", "WOULD", "MAY", "MIGHT"};
constexpr std::array<const char*, 4> senses{"SEE", "HEAR", "FEEL", "THINK"};
constexpr std::array<const char*, 5> objects{
    "WHAT", "SOMETHING", "NOTHING", "THINGS", "WHATEVER"};
constexpr std::array<const char*, 6> nouns{
    "WAY", "EYES", "WORLD", "ROBOT", "FREEDOM", "HATE"};

// The next states that a draw selects by its remainder.
constexpr std::array<int, 5> after_subject{5, 10, 7, 3, 11};
constexpr std::array<int, 3> after_need{8, 4, 12};

// show_rand() is never negative; reading it unsigned keeps every remainder a
// valid index whatever the source.
unsigned draw() { return static_cast<unsigned>(show_rand()); }
bool draw_odd() { return draw() & 1u; }

template <std::size_t N>
const char* draw_from(const std::array<const char*, N>& list) {
  return list[draw() % N];
}

// Stores the next state and hands the word back.
const char* emit(const char* word, int next) {
  word_state = next;
  return word;
}

const char* time_or_place() {  // state 1
  const char* word = draw_from(times_and_places);
  return emit(word, draw_odd() ? 2 : 12);
}

const char* subject() {  // state 2
  subject_is_i = draw_odd() ? 1 : 0;
  const char* word = subject_is_i ? "I" : "YOU";
  return emit(word, after_subject[draw() % after_subject.size()]);
}

const char* sentence_start() {  // state 0
  if (draw() % 4 == 0) return emit("THE", 14);
  return draw_odd() ? subject() : time_or_place();
}

const char* negation() {  // state 3
  const char* word = draw_from(negations);
  return emit(word, 7 + static_cast<int>(draw() & 4u));
}

const char* object_pronoun() {  // state 4
  const char* word = draw_odd() ? "YOU" : "ME";
  if (draw_odd()) return emit(word, 6);
  return emit(word, draw_odd() ? 0 : 11);
}

const char* to_be() {  // state 5: agrees with the subject state 2 chose
  const char* word = subject_is_i ? "AM" : "ARE";
  if (draw_odd()) return emit(word, 6);
  return emit(word, 12 + static_cast<int>(draw() & 1u));
}

const char* doing() {  // state 6
  const char* word = draw_from(doings);
  if (draw_odd()) return emit(word, 9);
  return emit(word, draw_odd() ? 0 : 13);
}

const char* need_or_want() {  // state 7
  const char* word = draw_odd() ? "NEED" : "WANT";
  return emit(word, after_need[draw() % after_need.size()]);
}

const char* particle() {  // state 9
  const char* word = draw_from(particles);
  if (draw_odd()) return emit(word, static_cast<int>(draw() & 4u));
  return emit(word, 12 + static_cast<int>(draw() & 1u));
}

const char* modal() {  // state 10
  const char* word = draw_from(modals);
  return emit(word, 12 - static_cast<int>(draw() & 1u));
}

const char* sense() {  // state 11
  const char* word = draw_from(senses);
  if (draw_odd()) return emit(word, 12);
  return emit(word, static_cast<int>(draw() & 4u));
}

const char* object() {  // state 12
  return emit(draw_from(objects), 2);
}

const char* noun() {  // state 14, and any state out of range
  return emit(draw_from(nouns), 0);
}

}  // namespace

const char* next_word() {
  switch (word_state) {
    case 0: return sentence_start();
    case 1: return time_or_place();
    case 2: return subject();
    case 3: return negation();
    case 4: return object_pronoun();
    case 5: return to_be();
    case 6: return doing();
    case 7: return need_or_want();
    case 8: return emit("TO", 11);
    case 9: return particle();
    case 10: return modal();
    case 11: return sense();
    case 12: return object();
    case 13: return emit("THE", 14);
    default: return noun();
  }
}

void step_words(int ticks) {
  // One word per 4-tick slot that has come due; a late frame catches up on
  // every missed slot so the grammar keeps its pace, and shows the last.
  while (word_base_tick <= ticks) {
    word_base_tick += 4;
    current_word = next_word();
  }
}
