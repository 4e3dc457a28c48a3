// The few SDL calls the show module makes, for the page: 8-bit software
// surfaces in plain memory. The browser has no video driver to lock or flip
// for, so these are all the SDL the page needs, and Emscripten's own SDL
// layer (JavaScript, a palette loop per pixel) is never linked.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int PALETTE_SIZE = 256;

// One allocation per surface: the surface first, so that its address is the
// block's, then its format, palette, colours and pixels.
struct SurfaceBlock {
  SDL_Surface surface;
  SDL_PixelFormat format;
  SDL_Palette palette;
  SDL_Color colours[PALETTE_SIZE];
};

const char* last_error = "";

SDL_Surface* refuse(const char* error) {
  last_error = error;
  return nullptr;
}

}  // namespace

extern "C" {

const char* SDL_GetError() { return last_error; }

// Only 8 bits per pixel, the one depth the show draws in; rows are padded to
// four bytes as SDL pads them.
SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32,
                                  Uint32, Uint32, Uint32) {
  if (depth != 8) return refuse("Only 8-bit surfaces are provided");
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return refuse("Invalid surface size");
  const int pitch = (width + 3) & ~3;
  const std::size_t pixel_bytes = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
  void* memory = std::calloc(1, sizeof(SurfaceBlock) + pixel_bytes);
  if (!memory) return refuse("Out of memory");
  auto* block = new (memory) SurfaceBlock{};
  block->palette.ncolors = PALETTE_SIZE;
  block->palette.colors = block->colours;
  block->format.palette = &block->palette;
  block->format.BitsPerPixel = 8;
  block->format.BytesPerPixel = 1;
  SDL_Surface& surface = block->surface;
  surface.flags = flags;
  surface.format = &block->format;
  surface.w = width;
  surface.h = height;
  surface.pitch = pitch;
  surface.pixels = block + 1;
  surface.clip_rect = SDL_Rect{0, 0, width, height};
  surface.refcount = 1;
  return &surface;
}

void SDL_FreeSurface(SDL_Surface* surface) {
  if (!surface) return;
  auto* block = reinterpret_cast<SurfaceBlock*>(surface);
  block->~SurfaceBlock();
  std::free(block);
}

int SDL_SetColors(SDL_Surface* surface, const SDL_Color* colours, int first, int count) {
  if (!surface || !colours || first < 0 || count < 0 || first > PALETTE_SIZE - count) return 0;
  std::memcpy(surface->format->palette->colors + first, colours,
              static_cast<std::size_t>(count) * sizeof(SDL_Color));
  return 1;
}

// Plain memory needs no lock; the count is kept as SDL keeps it.
int SDL_LockSurface(SDL_Surface* surface) {
  ++surface->locked;
  return 0;
}

void SDL_UnlockSurface(SDL_Surface* surface) {
  if (surface->locked > 0) --surface->locked;
}

}  // extern "C"
