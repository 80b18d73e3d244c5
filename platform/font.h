// The stroked triplex font as data: font units, baseline at v = 0, v upwards,
// u rightwards from the glyph's left edge.
#pragma once

#include <cstdint>

namespace kk {

struct FontPoint {
  int8_t u;
  int8_t v;
  bool draw;  // false: move the pen to the point; true: draw a stroke to it
};

struct FontGlyph {
  uint8_t advance;  // 0 for a byte without a glyph
  uint16_t first;   // index of the first point in the point table
  uint16_t count;
};

struct StrokeFont {
  const FontGlyph* glyphs;  // 256 entries, indexed by code page 437 byte
  const FontPoint* points;
};

// Defined in the generated source.
extern const StrokeFont kTriplexStrokeFont;

}  // namespace kk
