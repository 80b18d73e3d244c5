// The graphics layer: a 640x480 screen of pixel values 0-15 shown through a
// 16-entry palette of EGA colour values 0-63, with the classic operations
// under their classic names. Drawing happens in memory; the active backend
// shows the result.
#pragma once

#include <cstdint>
#include <string_view>

namespace kk {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kMaxColors = 16;

struct PaletteType {
  uint8_t Size = 0;
  int8_t Colors[kMaxColors] = {};
};

// Handles for the built-in driver and font: there are no driver or font
// files, everything is inside the program.
enum class BgiDriver { EgaVga };
enum class BgiFont { Triplex = 1 };

inline constexpr int kDetect = 0;
inline constexpr int kSolidFill = 1;
inline constexpr int kTriplexFont = 1;
inline constexpr int kHorizDir = 0;

void RegisterBGIdriver(BgiDriver driver);
void RegisterBGIfont(BgiFont font);
void InitGraph(int driver, std::string_view path);
void CloseGraph();

void ClearDevice();
void GetPalette(PaletteType& palette);
void SetPalette(int index, int color);
void SetAllPalette(const PaletteType& palette);

void SetColor(int color);
void SetFillStyle(int pattern, int color);

void Circle(int x, int y, int radius);
void FloodFill(int x, int y, int border);
void Bar(int x1, int y1, int x2, int y2);
void MoveTo(int x, int y);
void LineTo(int x, int y);

void SetTextStyle(int font, int direction, int size);
void OutTextXY(int x, int y, std::string_view text);
int TextWidth(std::string_view text);

}  // namespace kk
