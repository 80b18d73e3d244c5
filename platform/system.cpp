/*
 * Passes requests to the active backend. RunError writes its report before it calls Halt, which
 * does not return.
 */
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"

namespace kk {

void Randomize() { ActiveBackend().Randomize(); }

int Random(int range) { return ActiveBackend().Random(range); }

void WriteStdoutLine(std::string_view text) { ActiveBackend().WriteStdoutLine(text); }

void Halt(int status) {
  ActiveBackend().Shutdown(status);
  std::fflush(nullptr);
  std::exit(status);
}

std::string RuntimeErrorReport(int code, std::string_view location) {
  char number[8];
  // Padded to three digits, so code 5 reads 005; a number longer than seven characters would be
  // cut off.
  std::snprintf(number, sizeof number, "%03d", code);
  std::string report = "Runtime error ";
  report += number;
  report += " at ";
  report += location;
  report += '.';
  return report;
}

void RunError(int code, std::string_view location) {
  WriteStdoutLine(RuntimeErrorReport(code, location));
  Halt(code);
}

}  // namespace kk
