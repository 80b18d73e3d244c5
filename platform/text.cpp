// Text in the stroked triplex font, scaled and drawn with the line routine of
// the graphics layer.

#include <algorithm>
#include <cstdint>

#include "platform/backend.h"
#include "platform/font.h"
#include "platform/graph.h"
#include "platform/graph_internal.h"
#include "platform/observer.h"

namespace kk {
namespace {

// The font's height from the top of the text box to the baseline.
constexpr int kAscent = 31;

bool triplexRegistered = false;
// 0 while the built-in bitmap font is in force: there is none, so text
// output draws nothing and has no width.
int textSize = 0;

// Font units times size/4: 3/4 at size 3, 1/1 at size 4; truncated toward zero.
int Scale(int units) { return units * textSize / 4; }

// Bytes that neither draw nor take room.
bool IsControl(uint8_t code) { return code < 32 || code == 255; }

// The text up to its terminating 0, if it has one.
std::string_view UpToTerminator(std::string_view text) { return text.substr(0, text.find('\0')); }

void DrawGlyph(const FontGlyph& glyph, int penX, int baseline, uint8_t color) {
  int lastX = penX;
  int lastY = baseline;
  for (int i = 0; i < glyph.count; ++i) {
    const FontPoint& point = kTriplexStrokeFont.points[glyph.first + i];
    const int x = penX + Scale(point.u);
    const int y = baseline - Scale(point.v);
    if (point.draw) graph::DrawLine(lastX, lastY, x, y, color);
    lastX = x;
    lastY = y;
  }
}

}  // namespace

namespace graph {

void ResetTextStyle() { textSize = 0; }

}  // namespace graph

void RegisterBGIfont(BgiFont /*font*/) { triplexRegistered = true; }

void SetTextStyle(int font, int direction, int size) {
  graph::RequireGraphics();
  // Only the registered triplex font, written horizontally, can be drawn;
  // any other choice leaves the bitmap font in force. Sizes run 1 to 10.
  const bool drawable = font == kTriplexFont && direction == kHorizDir && triplexRegistered;
  textSize = drawable ? std::clamp(size, 1, 10) : 0;
}

void OutTextXY(int x, int y, std::string_view text) {
  graph::RequireGraphics();
  const std::string_view shown = UpToTerminator(text);
  const uint8_t color = graph::DrawColor();
  if (textSize > 0) {
    const int baseline = y + Scale(kAscent);
    int penX = x;
    for (const char ch : shown) {
      const uint8_t code = static_cast<uint8_t>(ch);
      if (IsControl(code)) continue;
      const FontGlyph& glyph = kTriplexStrokeFont.glyphs[code];
      DrawGlyph(glyph, penX, baseline, color);
      penX += Scale(glyph.advance);
    }
  }
  ActiveObserver().OnText(x, y, color, textSize, shown);
  ActiveBackend().ScreenChanged();
}

int TextWidth(std::string_view text) {
  graph::RequireGraphics();
  int units = 0;
  for (const char ch : UpToTerminator(text)) {
    const uint8_t code = static_cast<uint8_t>(ch);
    if (!IsControl(code)) units += kTriplexStrokeFont.glyphs[code].advance;
  }
  return Scale(units);
}

}  // namespace kk
