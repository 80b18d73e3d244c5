// Writes the fresh table's bytes to the file named, for the build's scripts
// and tests, which take a fresh table from there and nowhere else.
#include <cstdio>
#include <fstream>
#include <string>

#include "scores/score_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kk-freshtable OUTPUT\n");
    return 2;
  }
  const std::string text = kk::FreshTableText();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "kk-freshtable: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
