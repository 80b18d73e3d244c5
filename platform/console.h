// The text screen, keyboard, speaker and delay services. Texts are code page
// 437 bytes; a key is one byte, extended keys arrive as 0 then the PC scan code.
#pragma once

#include <cstdint>
#include <string_view>

namespace kk {

void ClearScreen();
void WriteLine(std::string_view text);

bool KeyAvailable();
char ReadKey();

void DelayMs(uint16_t ms);
void ToneOn(uint16_t hz);
void ToneOff();

// Thrown out of DelayMs (when the delay in progress has ended) and out of
// ReadKey once the player has closed the window or the program was asked to
// end. The program flow catches it and shuts down as after "e".
struct QuitRequest {};

}  // namespace kk
