// The message sequence: six fixed texts and the count of FX_MESSAGE entries
// consumed, which alone decides the text each entry selects.
#include "text/messages.h"

#include <algorithm>

const std::array<const char*, 6> message_texts{
    "WHERES THE\nDESIGN?\n\nWHERES THE\nATTITUDE?!",
    "NOTHING\nHAPPENED\nIN 1997",
    "PERHAPS\nIT IS TIME\nFOR A NEW\nPROPHECY?",
    "IN 1998,\nSCENE WILL\nDIE !!!!!",
    "PHONGBALLS\nWILL\nINVADE\nTHE WORLD",
    "HALUU OLLA\nAPPELSIINI",
};
int message_index = 0;

namespace {
// The sixth text is selected twice, so it stays up across two entries.
constexpr int last_index_with_text = 6;
}  // namespace

const char* next_message() {
  const int index = message_index++;
  if (index < 0 || index > last_index_with_text) return nullptr;
  const int text = std::min(index, static_cast<int>(message_texts.size()) - 1);
  return message_texts[static_cast<std::size_t>(text)];
}
