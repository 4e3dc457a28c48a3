// The fixed sequence of six messages, one step per timeline entry with FX_MESSAGE.
#pragma once

#include <array>

extern const std::array<const char*, 6> message_texts;
extern int message_index;  // FX_MESSAGE entries consumed so far

// The message for message_index (5 and 6 both give the sixth, 7 on none),
// then moves message_index on.
const char* next_message();
