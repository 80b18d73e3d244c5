// What the graphics screen says, for readers who cannot see the canvas: the
// texts drawn since the screen was last cleared, line by line, and where
// the program is (the board, the name entry, the replay prompt), so that the
// page can offer a phone's keyboard or buttons for the keys it waits for.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace kk {

enum class ScreenMode { Text, Board, NameEntry, ReplayPrompt };

class ScreenTexts {
 public:
  // A text drawn at (x, y), width pixels wide; drawn in colour 0 it erases
  // what was drawn there.
  void Add(int x, int y, int color, int width, std::string_view cp437);
  void Clear(bool graphicsOn);

  // The lines from top to bottom in UTF-8, the texts of a line joined by a
  // space where a gap is between them, lines ended by a line feed.
  std::string Lines() const;
  ScreenMode Mode() const { return mode_; }

 private:
  struct Drawn {
    int width = 0;
    std::string cp437;
  };
  // By (y, x): a line's texts in their order.
  std::map<std::pair<int, int>, Drawn> drawn_;
  ScreenMode mode_ = ScreenMode::Text;
};

}  // namespace kk
