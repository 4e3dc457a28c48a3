// The benchmark families; each registers its benchmarks and its table rows.
#pragma once

// Every drawer and a second of each phase of the show, in every video mode.
void register_frame_benchmarks();
// The audio callback at 44100 and 96000 Hz.
void register_audio_benchmarks();
// The start-up precomputation at its heaviest: 1280 × 720 and 96000 Hz.
void register_startup_benchmarks();
// The demo's copy of a frame onto the display, windowed and full screen.
void register_present_benchmarks();
