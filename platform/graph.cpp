// The graphics operations on the screen in memory. Everything is drawn here;
// the backend only shows the buffer and is told when it changed.

#include "platform/graph.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/graph_internal.h"
#include "platform/observer.h"
#include "platform/system.h"

namespace kk {
namespace {

constexpr int kPixelCount = kScreenWidth * kScreenHeight;
constexpr uint8_t kColorValueMask = 63;
constexpr uint8_t kPixelMask = 15;

ScreenBuffer screen;
bool driverRegistered = false;
bool graphicsOn = false;
uint8_t drawColor = kWhite;
uint8_t fillColor = kWhite;
int penX = 0;
int penY = 0;

// The flood fill's work space, taken once: a mark per pixel and a stack that
// holds each pixel at most once.
std::array<bool, kPixelCount> fillVisited;
std::array<int, kPixelCount> fillPending;

bool OnScreen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

int PixelIndex(int x, int y) { return y * kScreenWidth + x; }

void PutPixel(int x, int y, uint8_t color) {
  if (OnScreen(x, y)) screen.pixels[PixelIndex(x, y)] = color;
}

void ClearPixels() {
  for (uint8_t& pixel : screen.pixels) pixel = 0;
  penX = 0;
  penY = 0;
}

// The eight points mirrored through both axes and the diagonal.
void PutOctants(int cx, int cy, int dx, int dy, uint8_t color) {
  PutPixel(cx + dx, cy + dy, color);
  PutPixel(cx - dx, cy + dy, color);
  PutPixel(cx + dx, cy - dy, color);
  PutPixel(cx - dx, cy - dy, color);
  PutPixel(cx + dy, cy + dx, color);
  PutPixel(cx - dy, cy + dx, color);
  PutPixel(cx + dy, cy - dx, color);
  PutPixel(cx - dy, cy - dx, color);
}

// Distance from the ideal circle, in squared units, of the point (dx, dy).
long long CircleError(long long dx, long long dy, long long radius) {
  return std::llabs(dx * dx + dy * dy - radius * radius);
}

}  // namespace

namespace graph {

void RequireGraphics() {
  if (graphicsOn) return;
  ActiveBackend().WriteTextLine("BGI Error: Graphics not initialized (use InitGraph)");
  Halt(1);
}

uint8_t DrawColor() { return drawColor; }

void DrawLine(int x0, int y0, int x1, int y1, uint8_t color) {
  // Bresenham; 64-bit error terms so far off-screen end points cannot overflow.
  const long long dx = std::llabs(static_cast<long long>(x1) - x0);
  const long long dy = -std::llabs(static_cast<long long>(y1) - y0);
  const int stepX = x0 < x1 ? 1 : -1;
  const int stepY = y0 < y1 ? 1 : -1;
  long long error = dx + dy;
  int x = x0;
  int y = y0;
  for (;;) {
    PutPixel(x, y, color);
    if (x == x1 && y == y1) break;
    const long long doubled = 2 * error;
    if (doubled >= dy) {
      error += dy;
      x += stepX;
    }
    if (doubled <= dx) {
      error += dx;
      y += stepY;
    }
  }
}

}  // namespace graph

const ScreenBuffer& Screen() { return screen; }

uint32_t ColorValueToRgb(uint8_t color) {
  // Bits 2, 1, 0 give two thirds of red, green, blue; bits 5, 4, 3 one third.
  auto channel = [color](int strongBit, int weakBit) -> uint32_t {
    return ((color >> strongBit) & 1U) * 170U + ((color >> weakBit) & 1U) * 85U;
  };
  return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3);
}

std::array<Rgb, kMaxColors> PaletteRgb(const ScreenBuffer& buffer) {
  std::array<Rgb, kMaxColors> colors;
  for (int i = 0; i < kMaxColors; ++i) {
    const uint32_t rgb = ColorValueToRgb(buffer.palette[i]);
    colors[i] = Rgb{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                    static_cast<uint8_t>(rgb)};
  }
  return colors;
}

void RegisterBGIdriver(BgiDriver /*driver*/) { driverRegistered = true; }

void InitGraph(int /*driver*/, std::string_view /*path*/) {
  Backend& backend = ActiveBackend();
  if (!graphicsOn) {
    if (!driverRegistered || !backend.OpenGraphics()) return;
    graphicsOn = true;
  }
  ClearPixels();
  drawColor = kWhite;
  fillColor = kWhite;
  for (int i = 0; i < kMaxColors; ++i) screen.palette[i] = kDefaultPalette[i];
  graph::ResetTextStyle();
  ActiveObserver().OnGraph(true);
  backend.ScreenChanged();
}

void CloseGraph() {
  if (!graphicsOn) return;
  Backend& backend = ActiveBackend();
  ActiveObserver().OnGraph(false);
  backend.CloseGraphics();
  graphicsOn = false;
}

void ClearDevice() {
  graph::RequireGraphics();
  ClearPixels();
  ActiveObserver().OnClearDevice();
  ActiveBackend().ScreenChanged();
}

void GetPalette(PaletteType& palette) {
  graph::RequireGraphics();
  palette.Size = kMaxColors;
  for (int i = 0; i < kMaxColors; ++i) palette.Colors[i] = static_cast<int8_t>(screen.palette[i]);
}

void SetPalette(int index, int color) {
  graph::RequireGraphics();
  if (index < 0 || index >= kMaxColors || color < 0) return;
  const uint8_t value = static_cast<uint8_t>(color & kColorValueMask);
  screen.palette[index] = value;
  ActiveObserver().OnPalette(index, value);
  ActiveBackend().ScreenChanged();
}

void SetAllPalette(const PaletteType& palette) {
  graph::RequireGraphics();
  const int size = palette.Size < kMaxColors ? palette.Size : kMaxColors;
  for (int i = 0; i < size; ++i) {
    if (palette.Colors[i] >= 0)
      screen.palette[i] = static_cast<uint8_t>(palette.Colors[i] & kColorValueMask);
  }
  ActiveObserver().OnPaletteAll(screen.palette);
  ActiveBackend().ScreenChanged();
}

void SetColor(int color) {
  graph::RequireGraphics();
  drawColor = static_cast<uint8_t>(color & kPixelMask);
}

void SetFillStyle(int pattern, int color) {
  graph::RequireGraphics();
  // Solid is the only pattern there is.
  if (pattern != kSolidFill) return;
  fillColor = static_cast<uint8_t>(color & kPixelMask);
}

void Circle(int x, int y, int radius) {
  graph::RequireGraphics();
  if (radius < 0) return;
  // One octant from the x axis to the diagonal, each step taking the pixel
  // nearest the true circle; the other seven are mirror images.
  int dx = radius;
  for (int dy = 0; dy <= dx; ++dy) {
    while (CircleError(dx - 1, dy, radius) < CircleError(dx, dy, radius)) --dx;
    if (dy > dx) break;
    PutOctants(x, y, dx, dy, drawColor);
  }
  ActiveBackend().ScreenChanged();
}

void FloodFill(int x, int y, int border) {
  graph::RequireGraphics();
  if (!OnScreen(x, y) || screen.pixels[PixelIndex(x, y)] == border) return;
  // Marks, not colours, tell what is done, so an area that already has the
  // fill colour is still painted once and the fill ends.
  fillVisited.fill(false);
  int pending = 0;
  fillPending[pending++] = PixelIndex(x, y);
  fillVisited[PixelIndex(x, y)] = true;
  auto visit = [border](int px, int py, int& count) {
    if (!OnScreen(px, py)) return;
    const int index = PixelIndex(px, py);
    if (fillVisited[index] || screen.pixels[index] == border) return;
    fillVisited[index] = true;
    fillPending[count++] = index;
  };
  while (pending > 0) {
    const int index = fillPending[--pending];
    screen.pixels[index] = fillColor;
    const int px = index % kScreenWidth;
    const int py = index / kScreenWidth;
    visit(px - 1, py, pending);
    visit(px + 1, py, pending);
    visit(px, py - 1, pending);
    visit(px, py + 1, pending);
  }
  ActiveBackend().ScreenChanged();
}

void Bar(int x1, int y1, int x2, int y2) {
  graph::RequireGraphics();
  const int left = std::max(std::min(x1, x2), 0);
  const int right = std::min(std::max(x1, x2), kScreenWidth - 1);
  const int top = std::max(std::min(y1, y2), 0);
  const int bottom = std::min(std::max(y1, y2), kScreenHeight - 1);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) screen.pixels[PixelIndex(x, y)] = fillColor;
  }
  ActiveBackend().ScreenChanged();
}

void MoveTo(int x, int y) {
  graph::RequireGraphics();
  penX = x;
  penY = y;
}

void LineTo(int x, int y) {
  graph::RequireGraphics();
  graph::DrawLine(penX, penY, x, y, drawColor);
  penX = x;
  penY = y;
  ActiveBackend().ScreenChanged();
}

}  // namespace kk
