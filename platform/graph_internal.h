// What the text output shares with the rest of the graphics layer.
#pragma once

#include <cstdint>

namespace kk::graph {

// Ends the program with the classic message unless InitGraph succeeded.
void RequireGraphics();
uint8_t DrawColor();
// A one-pixel line in the colour, clipped to the screen; the pen stays.
void DrawLine(int x0, int y0, int x1, int y1, uint8_t color);
// InitGraph's defaults for the text output.
void ResetTextStyle();

}  // namespace kk::graph
