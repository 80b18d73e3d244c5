// kk-fontgen INPUT.jhf OUTPUT.cpp
//
// Converts the Hershey Roman triplex font into the stroke font table of
// platform/font.h, so that nothing is read at run time. The 96 glyphs of the
// .jhf file become code page 437 bytes 32-127; the Nordic and French letters
// the game's texts need are composed from their base letters and a mark.
//
// A .jhf glyph is a 5-character number, a 3-character vertex count and then
// that many coordinate pairs, each coordinate a character offset by 'R'. The
// first pair is the left and right bound, " R" lifts the pen, y grows down
// and the baseline is y = 9. Long glyphs may wrap onto further lines, so the
// pairs are read by count with the line breaks skipped.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kk {
namespace {

constexpr int kFirstCode = 32;
constexpr int kGlyphsInFile = 96;
constexpr int kBaselineY = 9;
constexpr int kDigitAdvance = 21;
constexpr int kCapitalHeight = 21;
constexpr int kXHeight = 14;

struct Point {
  int u = 0;
  int v = 0;
  bool draw = false;
};

struct Glyph {
  int advance = 0;
  std::vector<Point> points;
};

// A polyline in font units: a move to the first point, strokes to the rest.
using Stroke = std::vector<Point>;

class JhfReader {
 public:
  explicit JhfReader(std::string text) : text_(std::move(text)) {}

  bool AtEnd() {
    SkipLineBreaks();
    return pos_ >= text_.size();
  }

  // Reads one glyph; false with a message in error when the text is not .jhf.
  bool ReadGlyph(Glyph& glyph, std::string& error) {
    SkipLineBreaks();
    if (pos_ + 8 > text_.size()) return Fail(error, "truncated glyph header");
    const std::string header = text_.substr(pos_, 8);
    pos_ += 8;
    int vertices = 0;
    if (std::sscanf(header.c_str() + 5, "%3d", &vertices) != 1 || vertices < 1) {
      return Fail(error, "bad vertex count in \"" + header + "\"");
    }
    char pair[2];
    if (!ReadPair(pair)) return Fail(error, "truncated glyph " + header.substr(0, 5));
    const int left = pair[0] - 'R';
    const int right = pair[1] - 'R';
    glyph.points.clear();
    bool penDown = false;
    for (int i = 1; i < vertices; ++i) {
      if (!ReadPair(pair)) return Fail(error, "truncated glyph " + header.substr(0, 5));
      if (pair[0] == ' ' && pair[1] == 'R') {
        penDown = false;
        continue;
      }
      glyph.points.push_back({pair[0] - 'R' - left, kBaselineY - (pair[1] - 'R'), penDown});
      penDown = true;
    }
    glyph.advance = WithRightBearing(right - left, glyph.points);
    return true;
  }

 private:
  // The file gives the capital J a right bound equal to its left one. A
  // glyph whose right bound does not clear its ink gets its left side bearing
  // on the right as well.
  static int WithRightBearing(int advance, const std::vector<Point>& points) {
    if (points.empty()) return advance;
    const auto [low, high] = std::minmax_element(
        points.begin(), points.end(), [](const Point& a, const Point& b) { return a.u < b.u; });
    return advance > high->u ? advance : high->u + low->u;
  }

  static bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
  }

  void SkipLineBreaks() {
    while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
  }

  bool ReadPair(char (&pair)[2]) {
    for (char& c : pair) {
      SkipLineBreaks();
      if (pos_ >= text_.size()) return false;
      c = text_[pos_++];
    }
    return true;
  }

  std::string text_;
  std::size_t pos_ = 0;
};

// Digits share one advance so that numbers line up in columns; the glyph is
// centred in the wider cell.
void WidenDigit(Glyph& glyph) {
  const int shift = (kDigitAdvance - glyph.advance) / 2;
  for (Point& p : glyph.points) p.u += shift;
  glyph.advance = kDigitAdvance;
}

// The middle of the ink of the glyph's upper half, where a mark is centred.
int MarkCentre(const Glyph& glyph, int height) {
  int low = 127;
  int high = -128;
  for (const Point& p : glyph.points) {
    if (p.v * 2 < height) continue;
    low = std::min(low, p.u);
    high = std::max(high, p.u);
  }
  return (low + high) / 2;
}

Stroke Line(int u0, int v0, int u1, int v1) { return {{u0, v0, false}, {u1, v1, true}}; }

// A solid dot, three units wide: the bold strokes of the triplex style.
std::vector<Stroke> Dot(int centre, int bottom, int top) {
  std::vector<Stroke> rows;
  for (int v = bottom; v <= top; ++v) rows.push_back(Line(centre - 1, v, centre + 1, v));
  return rows;
}

std::vector<Stroke> Diaeresis(int centre, int spread, int bottom, int top) {
  std::vector<Stroke> dots = Dot(centre - spread, bottom, top);
  std::vector<Stroke> right = Dot(centre + spread, bottom, top);
  dots.insert(dots.end(), right.begin(), right.end());
  return dots;
}

// An octagonal ring: its corners cut by corner units, so that small rings
// still look round.
std::vector<Stroke> Ring(int centre, int bottom, int halfWidth, int height, int corner) {
  const int top = bottom + height;
  const int inner = halfWidth - corner;
  return {{{centre - inner, bottom, false},
           {centre + inner, bottom, true},
           {centre + halfWidth, bottom + corner, true},
           {centre + halfWidth, top - corner, true},
           {centre + inner, top, true},
           {centre - inner, top, true},
           {centre - halfWidth, top - corner, true},
           {centre - halfWidth, bottom + corner, true},
           {centre - inner, bottom, true}}};
}

// A stroke rising to the right over run units, doubled for weight.
std::vector<Stroke> Acute(int centre, int bottom, int top, int run) {
  const int left = centre - run / 2;
  return {Line(left - 1, bottom, left - 1 + run, top), Line(left, bottom, left + run, top)};
}

enum class Mark { Diaeresis, Ring, Acute };

struct Composition {
  int code;  // code page 437
  char base;
  Mark mark;
};

constexpr Composition kCompositions[] = {
    {142, 'A', Mark::Diaeresis}, {132, 'a', Mark::Diaeresis}, {153, 'O', Mark::Diaeresis},
    {148, 'o', Mark::Diaeresis}, {143, 'A', Mark::Ring},      {134, 'a', Mark::Ring},
    {154, 'U', Mark::Diaeresis}, {129, 'u', Mark::Diaeresis}, {144, 'E', Mark::Acute},
    {130, 'e', Mark::Acute},
};

// Capitals reach 21 and the font's top is 24, so their marks are small and
// sit in the three units above; the ring rests on the apex of the A. Small
// letters reach 14 and have room for larger marks.
std::vector<Stroke> MarkStrokes(Mark mark, int centre, bool capital) {
  switch (mark) {
    case Mark::Diaeresis:
      return capital ? Diaeresis(centre, 4, 23, 24) : Diaeresis(centre, 4, 17, 19);
    case Mark::Ring:
      return capital ? Ring(centre, kCapitalHeight, 2, 3, 1) : Ring(centre, 16, 3, 5, 2);
    case Mark::Acute:
      return capital ? Acute(centre + 1, 23, 24, 3) : Acute(centre + 1, 16, 21, 4);
  }
  return {};
}

Glyph Compose(const Glyph& base, const Composition& composition) {
  const bool capital = composition.base >= 'A' && composition.base <= 'Z';
  const int centre = MarkCentre(base, capital ? kCapitalHeight : kXHeight);
  Glyph glyph = base;
  for (const Stroke& stroke : MarkStrokes(composition.mark, centre, capital)) {
    glyph.points.insert(glyph.points.end(), stroke.begin(), stroke.end());
  }
  return glyph;
}

bool FitsFontPoint(const Point& p) {
  return p.u >= -128 && p.u <= 127 && p.v >= -128 && p.v <= 127;
}

std::string Generate(const std::vector<Glyph>& glyphs, const std::string& sourceName) {
  std::ostringstream out;
  out << "// Generated by kk-fontgen from " << sourceName << ". Do not edit.\n"
      << "#include \"platform/font.h\"\n\n"
      << "namespace kk {\nnamespace {\n\n"
      << "constexpr FontPoint kPoints[] = {\n";
  std::vector<int> first(glyphs.size(), 0);
  int index = 0;
  for (std::size_t code = 0; code < glyphs.size(); ++code) {
    first[code] = index;
    if (glyphs[code].points.empty()) continue;
    out << "    // " << code << "\n   ";
    for (const Point& p : glyphs[code].points) {
      out << " {" << p.u << ", " << p.v << ", " << (p.draw ? "true" : "false") << "},";
    }
    out << "\n";
    index += static_cast<int>(glyphs[code].points.size());
  }
  out << "};\n\nconstexpr FontGlyph kGlyphs[256] = {\n";
  for (std::size_t code = 0; code < glyphs.size(); ++code) {
    out << "    {" << glyphs[code].advance << ", " << first[code] << ", "
        << glyphs[code].points.size() << "},  // " << code << "\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "const StrokeFont kTriplexStrokeFont = {kGlyphs, kPoints};\n\n"
      << "}  // namespace kk\n";
  return out.str();
}

int Run(const char* inputPath, const char* outputPath) {
  std::ifstream input(inputPath, std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "kk-fontgen: cannot read %s\n", inputPath);
    return 1;
  }
  JhfReader reader{std::string(std::istreambuf_iterator<char>(input), {})};

  std::vector<Glyph> glyphs(256);
  int code = kFirstCode;
  std::string error;
  while (!reader.AtEnd()) {
    if (code >= kFirstCode + kGlyphsInFile) {
      std::fprintf(stderr, "kk-fontgen: %s: more than %d glyphs\n", inputPath, kGlyphsInFile);
      return 1;
    }
    if (!reader.ReadGlyph(glyphs[code], error)) {
      std::fprintf(stderr, "kk-fontgen: %s: %s\n", inputPath, error.c_str());
      return 1;
    }
    ++code;
  }
  if (code != kFirstCode + kGlyphsInFile) {
    std::fprintf(stderr, "kk-fontgen: %s: %d glyphs, expected %d\n", inputPath, code - kFirstCode,
                 kGlyphsInFile);
    return 1;
  }
  for (int digit = '0'; digit <= '9'; ++digit) WidenDigit(glyphs[digit]);
  for (const Composition& composition : kCompositions) {
    glyphs[composition.code] =
        Compose(glyphs[static_cast<unsigned char>(composition.base)], composition);
  }
  for (const Glyph& glyph : glyphs) {
    if (!std::all_of(glyph.points.begin(), glyph.points.end(), FitsFontPoint) ||
        glyph.advance < 0 || glyph.advance > 255) {
      std::fprintf(stderr, "kk-fontgen: %s: glyph out of range\n", inputPath);
      return 1;
    }
  }

  const std::string path = inputPath;
  const std::string sourceName = path.substr(path.find_last_of('/') + 1);
  std::ofstream output(outputPath, std::ios::binary);
  output << Generate(glyphs, sourceName);
  output.close();
  if (!output) {
    std::fprintf(stderr, "kk-fontgen: cannot write %s\n", outputPath);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kk

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kk-fontgen INPUT.jhf OUTPUT.cpp\n");
    return 2;
  }
  return kk::Run(argv[1], argv[2]);
}
