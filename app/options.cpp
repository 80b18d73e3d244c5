/*
 * Builds the usage and help texts from option texts, with Shown giving both the same form of an
 * option.
 */
#include "app/options.h"

namespace kk {

std::string Shown(const OptionText& option) {
  std::string shown(option.name);
  if (!option.valueName.empty()) shown += " " + std::string(option.valueName);
  return shown;
}

std::string Bracketed(std::span<const OptionText> options) {
  std::string line;
  for (const OptionText& option : options) {
    if (!line.empty()) line += ' ';
    line += "[" + Shown(option) + "]";
  }
  return line;
}

std::string HelpLines(std::span<const OptionText> options, std::size_t column) {
  // Two more than the column, for the two spaces that start each option's line.
  const std::string indent(2 + column, ' ');
  std::string lines;
  for (const OptionText& option : options) {
    const std::string shown = Shown(option);
    // An option too long for the column gets one space before its help.
    lines += "  " + shown + std::string(shown.size() < column ? column - shown.size() : 1, ' ');
    std::string_view help = option.help;
    // Each pass ends a line at a newline and indents the next; the rest, or a help without
    // newlines, is added after the loop.
    for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
      lines += std::string(help.substr(0, end)) + "\n" + indent;
      help.remove_prefix(end + 1);
    }
    lines += std::string(help) + "\n";
  }
  return lines;
}

}  // namespace kk
