// Puts the show back to its state before the first frame, for tests that
// drive the timeline more than once in one program.
#pragma once

#include "shell/show.h"
#include "text/messages.h"
#include "text/words.h"

inline void restart_show() {
  timeline_pos = 0;
  active_fx = 0;
  current_message = nullptr;
  message_index = 0;
  word_base_tick = 0;
  current_word = nullptr;
  quit_requested = 0;
  start_time = 0;
  centis = 0;
  ticks = 0;
}
