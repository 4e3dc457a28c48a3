// The word generator: one small function per grammar state, each taking its
// draws from the random sequence in a fixed order (word first, then the next
// state), so the sentences depend only on the random sequence.
#include "text/words.h"

#include <array>
#include <cstddef>

#include "base/random.h"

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
constexpr std::array<WordState, 5> after_subject{TO_BE, MODAL, NEED_OR_WANT, NEGATION, SENSE};
constexpr std::array<WordState, 3> after_need{TO, OBJECT_PRONOUN, OBJECT};

// Pairs of next states that one bit of a draw selects: [bit clear, bit set].
using Fork = std::array<WordState, 2>;
constexpr unsigned LOW_BIT = 1u;
constexpr unsigned BIT_2 = 4u;
constexpr Fork after_negation{NEED_OR_WANT, SENSE};       // by bit 2
constexpr Fork to_the_object{OBJECT, ARTICLE};            // by the low bit
constexpr Fork to_a_new_sentence{SENTENCE_START, OBJECT_PRONOUN};  // by bit 2
constexpr Fork after_modal{OBJECT, SENSE};                // by the low bit

// show_rand() is never negative; reading it unsigned keeps every remainder a
// valid index whatever the source.
unsigned draw() { return static_cast<unsigned>(show_rand()); }
bool draw_odd() { return draw() & LOW_BIT; }
WordState draw_fork(const Fork& fork, unsigned bit) { return fork[(draw() & bit) != 0]; }

template <std::size_t N>
const char* draw_from(const std::array<const char*, N>& list) {
  return list[draw() % N];
}

// Stores the next state and hands the word back.
const char* emit(const char* word, WordState next) {
  word_state = next;
  return word;
}

const char* time_or_place() {
  const char* word = draw_from(times_and_places);
  return emit(word, draw_odd() ? SUBJECT : OBJECT);
}

const char* subject() {
  subject_is_i = draw_odd() ? 1 : 0;
  const char* word = subject_is_i ? "I" : "YOU";
  return emit(word, after_subject[draw() % after_subject.size()]);
}

// "THE" and a noun, or a state's word of its own in the same call.
const char* sentence_start() {
  if (draw() % 4 == 0) return emit("THE", NOUN);
  return draw_odd() ? subject() : time_or_place();
}

const char* negation() {
  const char* word = draw_from(negations);
  return emit(word, draw_fork(after_negation, BIT_2));
}

const char* object_pronoun() {
  const char* word = draw_odd() ? "YOU" : "ME";
  if (draw_odd()) return emit(word, DOING);
  return emit(word, draw_odd() ? SENTENCE_START : SENSE);
}

// Agrees with the subject that the subject state chose.
const char* to_be() {
  const char* word = subject_is_i ? "AM" : "ARE";
  if (draw_odd()) return emit(word, DOING);
  return emit(word, draw_fork(to_the_object, LOW_BIT));
}

const char* doing() {
  const char* word = draw_from(doings);
  if (draw_odd()) return emit(word, PARTICLE);
  return emit(word, draw_odd() ? SENTENCE_START : ARTICLE);
}

const char* need_or_want() {
  const char* word = draw_odd() ? "NEED" : "WANT";
  return emit(word, after_need[draw() % after_need.size()]);
}

const char* particle() {
  const char* word = draw_from(particles);
  if (draw_odd()) return emit(word, draw_fork(to_a_new_sentence, BIT_2));
  return emit(word, draw_fork(to_the_object, LOW_BIT));
}

const char* modal() {
  const char* word = draw_from(modals);
  return emit(word, draw_fork(after_modal, LOW_BIT));
}

const char* sense() {
  const char* word = draw_from(senses);
  if (draw_odd()) return emit(word, OBJECT);
  return emit(word, draw_fork(to_a_new_sentence, BIT_2));
}

const char* object() { return emit(draw_from(objects), SUBJECT); }

const char* noun() { return emit(draw_from(nouns), SENTENCE_START); }

}  // namespace

void reset_words() {
  word_state = SENTENCE_START;
  subject_is_i = 0;
  word_base_tick = 0;
  current_word = nullptr;
}

const char* next_word() {
  switch (word_state) {
    case SENTENCE_START: return sentence_start();
    case TIME_OR_PLACE: return time_or_place();
    case SUBJECT: return subject();
    case NEGATION: return negation();
    case OBJECT_PRONOUN: return object_pronoun();
    case TO_BE: return to_be();
    case DOING: return doing();
    case NEED_OR_WANT: return need_or_want();
    case TO: return emit("TO", SENSE);
    case PARTICLE: return particle();
    case MODAL: return modal();
    case SENSE: return sense();
    case OBJECT: return object();
    case ARTICLE: return emit("THE", NOUN);
    default: return noun();  // NOUN, and any state out of range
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
