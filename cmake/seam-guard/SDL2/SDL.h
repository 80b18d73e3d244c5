#error "The game speaks only the platform layer; SDL belongs behind the seam in platform/sdl/."
