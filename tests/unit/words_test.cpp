// The word generator: each state's word and next state under scripted draws,
// the grammar's shape and frequencies under the real random sequence, and the
// stepping that calls it once per 4-tick slot.
//
// This program defines show_rand(): while a script is loaded it hands out the
// scripted draws (and counts them); otherwise it draws from the show's own
// sequence.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/random.h"
#include "shell/show.h"
#include "text/words.h"

namespace {

std::vector<int> script;
std::size_t script_pos = 0;
bool scripted = false;

void load_script(std::vector<int> draws) {
  script = std::move(draws);
  script_pos = 0;
  scripted = true;
}

void unload_script() { scripted = false; }

}  // namespace

int show_rand() {
  if (!scripted) return next_random(random_state);
  // Running past the script is a fault of the case; fail loudly but stay in
  // bounds.
  if (script_pos >= script.size()) {
    ADD_FAILURE() << "more draws taken than scripted";
    return 0;
  }
  return script[script_pos++];
}

namespace {

void restart_words() {
  reset_words();
  unload_script();
}

struct StateCase {
  int state;
  int subject;  // subject_is_i before the call
  std::vector<int> draws;
  std::string word;
  int next;
  int subject_after;  // only the subject of state 2 (also via 0) sets it
};

const std::vector<StateCase> state_cases{
    {0, 0, {4}, "THE", 14, 0},
    {0, 0, {400}, "THE", 14, 0},
    {0, 0, {2, 4, 2, 1}, "NOW", 2, 0},   // hands over to state 1
    {0, 0, {3, 6, 5, 2}, "NEVER", 12, 0},
    {0, 0, {1, 3, 7, 2}, "I", 7, 1},     // hands over to state 2
    {0, 1, {5, 9, 4, 4}, "YOU", 11, 0},
    {1, 0, {0, 1}, "HERE", 2, 0},
    {1, 0, {9, 0}, "TOMORROW", 12, 0},
    {2, 0, {1, 0}, "I", 5, 1},
    {2, 1, {2, 6}, "YOU", 10, 0},
    {2, 0, {3, 13}, "I", 3, 1},
    {2, 0, {4, 8}, "YOU", 3, 0},
    {2, 0, {4, 9}, "YOU", 11, 0},
    {3, 0, {0, 0}, "DON'T", 7, 0},
    {3, 0, {5, 4}, "CAN'T", 11, 0},
    {3, 0, {7, 3}, "COULDN'T", 7, 0},
    {3, 0, {6, 12}, "WON'T", 11, 0},
    {4, 1, {1, 1}, "YOU", 6, 1},  // the object leaves the flag
    {4, 0, {2, 2, 3}, "ME", 0, 0},
    {4, 0, {3, 0, 0}, "YOU", 11, 0},
    {5, 1, {1}, "AM", 6, 1},
    {5, 0, {3}, "ARE", 6, 0},
    {5, 1, {0, 0}, "AM", 12, 1},
    {5, 0, {2, 5}, "ARE", 13, 0},
    {6, 0, {8, 1}, "RUNNING", 9, 0},
    {6, 0, {13, 0, 1}, "LYING", 0, 0},
    {6, 0, {0, 2, 2}, "FALLING", 13, 0},
    {7, 0, {1, 0}, "NEED", 8, 0},
    {7, 0, {0, 4}, "WANT", 4, 0},
    {7, 0, {3, 5}, "NEED", 12, 0},
    {8, 0, {}, "TO", 11, 0},
    {9, 0, {4, 1, 4}, "ABOUT", 4, 0},
    {9, 0, {1, 3, 3}, "OFF", 0, 0},
    {9, 0, {2, 0, 0}, "OUT", 12, 0},
    {9, 0, {3, 2, 5}, "UP", 13, 0},
    {10, 0, {0, 0}, "CAN", 12, 0},
    {10, 0, {9, 7}, "MIGHT", 11, 0},
    {11, 0, {3, 1}, "THINK", 12, 0},
    {11, 0, {1, 0, 4}, "HEAR", 4, 0},
    {11, 0, {2, 2, 3}, "FEEL", 0, 0},
    {12, 0, {3}, "THINGS", 2, 0},
    {13, 0, {}, "THE", 14, 0},
    {14, 0, {4}, "FREEDOM", 0, 0},
    {15, 0, {2}, "WORLD", 0, 0},  // out of range acts as 14
    {-1, 0, {5}, "HATE", 0, 0},
    {1000, 0, {0}, "WAY", 0, 0},
};

TEST(NextWord, EachStateChoosesWordAndNextStateFromItsDraws) {
  for (const StateCase& c : state_cases) {
    restart_words();
    word_state = c.state;
    subject_is_i = c.subject;
    load_script(c.draws);
    const char* word = next_word();
    const std::size_t used = script_pos;
    unload_script();
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word, c.word) << "state " << c.state;
    EXPECT_EQ(word_state, c.next) << "state " << c.state << " word " << c.word;
    EXPECT_EQ(subject_is_i, c.subject_after) << "state " << c.state << " word " << c.word;
    // Each case scripts exactly the draws its path takes.
    EXPECT_EQ(used, c.draws.size()) << "state " << c.state << " word " << c.word;
  }
}

TEST(NextWord, HandOverFromStateZeroUsesFourDraws) {
  restart_words();
  load_script({1, 3, 2, 4});  // not THE; odd: subject; "YOU"; 4 mod 5 -> 11
  EXPECT_STREQ(next_word(), "YOU");
  EXPECT_EQ(script_pos, 4u);
  EXPECT_EQ(word_state, 11);
  EXPECT_EQ(subject_is_i, 0);
}

TEST(NextWord, StatesEightAndThirteenTakeNoDraw) {
  for (const int state : {8, 13}) {
    restart_words();
    word_state = state;
    load_script({});
    next_word();
    EXPECT_EQ(script_pos, 0u) << "state " << state;
  }
}

TEST(NextWord, ListsAreIndexedInOrderByTheRemainder) {
  struct ListCase {
    int state;
    std::vector<std::string> words;
    int state_draws;  // draws after d1, all even
  };
  const std::vector<ListCase> lists{
      {1, {"HERE", "THERE", "NOW", "TOMORROW", "TODAY", "NEVER"}, 1},
      {3, {"DON'T", "CAN'T", "WON'T", "COULDN'T"}, 1},
      {6, {"FALLING", "THINKING", "DREAMING", "CRYING", "LYING", "REACHING",
           "BREATHING", "BURNING", "RUNNING"}, 2},
      {9, {"DOWN", "OFF", "OUT", "UP", "ABOUT"}, 2},
      {10, {"CAN", "COULD", "WOULD", "MAY", "MIGHT"}, 1},
      {11, {"SEE", "HEAR", "FEEL", "THINK"}, 2},
      {12, {"WHAT", "SOMETHING", "NOTHING", "THINGS", "WHATEVER"}, 0},
      {14, {"WAY", "EYES", "WORLD", "ROBOT", "FREEDOM", "HATE"}, 0},
  };
  for (const ListCase& list : lists) {
    const int n = static_cast<int>(list.words.size());
    for (int i = 0; i < n; ++i) {
      for (const int d1 : {i, i + 1000 * n, 32767 - (32767 % n) + i - n}) {
        restart_words();
        word_state = list.state;
        std::vector<int> draws{d1};
        draws.resize(1 + list.state_draws, 0);
        load_script(draws);
        EXPECT_EQ(next_word(), list.words[i]) << "state " << list.state << " d1 " << d1;
      }
    }
  }
}

TEST(NextWord, FirstCallOfRunCanGiveTheThenANoun) {
  restart_words();
  load_script({8, 3});
  EXPECT_STREQ(next_word(), "THE");
  EXPECT_EQ(word_state, 14);
  EXPECT_STREQ(next_word(), "ROBOT");
  EXPECT_EQ(word_state, 0);
}

// A long run of the real generator from a fresh start.
std::vector<std::string> real_run(int calls) {
  restart_words();
  show_srand(0);
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) words.emplace_back(next_word());
  return words;
}

TEST(NextWord, AmFollowsOnlyIAndAreOnlyYou) {
  const auto words = real_run(100000);
  int am = 0, are = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "AM") {
      ++am;
      EXPECT_EQ(words[i - 1], "I") << "at " << i;
    }
    if (words[i] == "ARE") {
      ++are;
      EXPECT_EQ(words[i - 1], "YOU") << "at " << i;
    }
  }
  EXPECT_GT(am, 100);
  EXPECT_GT(are, 100);
}

TEST(NextWord, TransitionFrequenciesMatchTheGrammar) {
  // Expected probability of each next state, per state. From state 0 the
  // hand-over to state 1 or 2 is told apart by the word, and listed as -1, -2.
  const std::map<int, std::map<int, double>> expected{
      {0, {{14, 0.25}, {-1, 0.375}, {-2, 0.375}}},
      {1, {{2, 0.5}, {12, 0.5}}},
      {2, {{5, 0.2}, {10, 0.2}, {7, 0.2}, {3, 0.2}, {11, 0.2}}},
      {3, {{7, 0.5}, {11, 0.5}}},
      {4, {{6, 0.5}, {0, 0.25}, {11, 0.25}}},
      {5, {{6, 0.5}, {12, 0.25}, {13, 0.25}}},
      {6, {{9, 0.5}, {0, 0.25}, {13, 0.25}}},
      {7, {{8, 1.0 / 3}, {4, 1.0 / 3}, {12, 1.0 / 3}}},
      {8, {{11, 1.0}}},
      {9, {{0, 0.25}, {4, 0.25}, {12, 0.25}, {13, 0.25}}},
      {10, {{12, 0.5}, {11, 0.5}}},
      {11, {{12, 0.5}, {0, 0.25}, {4, 0.25}}},
      {12, {{2, 1.0}}},
      {13, {{14, 1.0}}},
      {14, {{0, 1.0}}},
  };
  restart_words();
  show_srand(0);
  std::map<int, std::map<int, int>> seen;
  std::map<int, int> visits;
  for (int i = 0; i < 300000; ++i) {
    const int from = word_state;
    const std::string word = next_word();
    if (from == 0 && word != "THE") {
      // Count the hand-over for state 0, and the next state for the state
      // that ran in its place (state 1 is never entered any other way).
      const int ran = (word == "I" || word == "YOU") ? 2 : 1;
      ++seen[0][-ran];
      ++visits[0];
      ++seen[ran][word_state];
      ++visits[ran];
    } else {
      ++seen[from][word_state];
      ++visits[from];
    }
  }
  for (const auto& [from, targets] : expected) {
    ASSERT_GT(visits[from], 2000) << "state " << from;
    int covered = 0;
    for (const auto& [to, p] : targets) {
      const double share = double(seen[from][to]) / visits[from];
      EXPECT_NEAR(share, p, 0.03) << "from " << from << " to " << to;
      covered += seen[from][to];
    }
    EXPECT_EQ(covered, visits[from]) << "state " << from << " reached a state not listed";
  }
}

TEST(StepWords, LateFrameCatchesUpAndShowsTheLastWord) {
  restart_words();
  word_base_tick = 100;
  word_state = 13;  // THE, then a noun, then state 0
  load_script({2, 0});
  step_words(109);
  EXPECT_EQ(word_base_tick, 112);
  EXPECT_EQ(script_pos, 2u);  // three words: THE (no draw), WORLD, THE
  EXPECT_STREQ(current_word, "THE");
  EXPECT_EQ(word_state, 14);
}

TEST(StepWords, NothingBeforeTheSlotIsDue) {
  restart_words();
  word_base_tick = 100;
  current_word = "EYES";
  load_script({});
  step_words(99);
  EXPECT_EQ(word_base_tick, 100);
  EXPECT_STREQ(current_word, "EYES");
  EXPECT_EQ(word_state, 0);
}

TEST(StepWords, WordsPhaseFallsDueOnEveryFourthTickFromEachEntry) {
  restart_words();
  timeline_pos = 0;
  active_fx = 0;
  current_message = nullptr;
  show_srand(0);
  std::vector<int> due;
  for (ticks = 0; ticks < 1024; ++ticks) {
    advance_timeline();
    const int before = word_base_tick;
    if (active_fx & FX_WORDS) step_words(ticks);
    for (int slot = before; slot < word_base_tick; slot += 4) due.push_back(ticks);
    if (ticks >= 768) {
      EXPECT_NE(current_word, nullptr) << "tick " << ticks;
    }
  }
  std::vector<int> expected;
  for (int t = 768; t <= 960; t += 4) expected.push_back(t);
  for (int t = 962; t < 1024; t += 4) expected.push_back(t);
  EXPECT_EQ(expected.size(), 65u);
  EXPECT_EQ(due, expected);
}

}  // namespace
