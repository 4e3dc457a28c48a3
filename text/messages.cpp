// Message sequence. (placeholder)
#include "text/messages.h"

const std::array<const char*, 6> message_texts{"", "", "", "", "", ""};
int message_index = 0;
const char* next_message() { return message_index < 7 ? message_texts[message_index++ < 5 ? message_index - 1 : 5] : (++message_index, nullptr); }
