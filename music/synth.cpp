// Drum synthesis. (placeholder until the synthesiser lands)
#include "music/music.h"

int samples_per_step = 0;
int32_t* drum_low = nullptr;
int32_t* drum_high = nullptr;

bool synthesize_instruments() { return true; }
void free_instruments() {}
