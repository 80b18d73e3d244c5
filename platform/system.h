// What the program needs of the machine beyond screen and keyboard: the
// random generator seeded from the clock, standard output and the exit.
#pragma once

#include <string>
#include <string_view>

namespace kk {

// The statuses of <sysexits.h> the programs end with: a wrong command line,
// and a file that cannot be made.
inline constexpr int kUsageStatus = 64;
inline constexpr int kCannotMakeStatus = 73;

// Seeds the pseudo-random generator from the time of day.
void Randomize();
// A uniformly random whole number 0 to range - 1.
int Random(int range);

// Writes one line to standard output (the failure reports).
void WriteStdoutLine(std::string_view text);

// Ends the program with the status, through the backend's shut-down.
[[noreturn]] void Halt(int status);

// "Runtime error NNN at LOCATION."
std::string RuntimeErrorReport(int code, std::string_view location);
// The report on standard output, then Halt(code).
[[noreturn]] void RunError(int code, std::string_view location);

}  // namespace kk
