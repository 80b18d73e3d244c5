#include "platform/web/screen_texts.h"

#include "platform/cp437.h"

namespace kk {
namespace {

// Where the name entry's prompt, its letters and the replay prompt's first
// line are drawn.
constexpr std::pair<int, int> kNamePromptAt{10, 80};
constexpr int kNameLetterY = 100;
constexpr std::pair<int, int> kReplayPromptAt{30, 410};
// A gap this wide or wider between two texts of a line is a space.
constexpr int kWordGap = 4;

}  // namespace

void ScreenTexts::Add(int x, int y, int color, int width, std::string_view cp437) {
  if (color == 0) {
    drawn_.erase({y, x});
    return;
  }
  drawn_[{y, x}] = Drawn{width, std::string(cp437)};
  if (std::pair{x, y} == kNamePromptAt) {
    mode_ = ScreenMode::NameEntry;
  } else if (std::pair{x, y} == kReplayPromptAt) {
    mode_ = ScreenMode::ReplayPrompt;
  } else if (mode_ == ScreenMode::NameEntry && y != kNameLetterY) {
    // The list drawn after the entry.
    mode_ = ScreenMode::Board;
  }
}

void ScreenTexts::Clear(bool graphicsOn) {
  drawn_.clear();
  mode_ = graphicsOn ? ScreenMode::Board : ScreenMode::Text;
}

std::string ScreenTexts::Lines() const {
  std::string lines;
  int lineY = 0;
  int lineEnd = 0;
  bool first = true;
  for (const auto& [at, text] : drawn_) {
    const auto [y, x] = at;
    if (first || y != lineY) {
      if (!first) lines += '\n';
    } else if (x >= lineEnd + kWordGap) {
      lines += ' ';
    }
    lines += Cp437ToUtf8(text.cp437);
    first = false;
    lineY = y;
    lineEnd = x + text.width;
  }
  if (!first) lines += '\n';
  return lines;
}

}  // namespace kk
