// The page's check of an uploaded table: the same reading as the load.
#include <emscripten.h>

#include <string>

#include "scores/score_file.h"

// The load's failure report for the bytes, or "" when they load.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kk_web_table_problem(const char* bytes, int size) {
  static std::string report;
  report = kk::LoadProblem({bytes, static_cast<std::size_t>(size)}).value_or("");
  return report.c_str();
}
