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

// The pixel values of the default palette's colours.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGray = 7;
inline constexpr int kDarkGray = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

// The EGA colour value 0-63 of each pixel value in the default palette.
inline constexpr uint8_t kDefaultPalette[kMaxColors] = {0,  1,  2,  3,  4,  5,  20, 7,
                                                        56, 57, 58, 59, 60, 61, 62, 63};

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
