#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/graph.h"
#include "platform/observer.h"
#include "platform/tone_stream.h"
#include "platform/web/screen_changes.h"
#include "platform/web/screen_texts.h"
#include "platform/web/text_screen.h"
#include "platform/web/web_keys.h"

// The page's side, in page.js: the global KK.
// clang-format off
EM_JS(double, kk_page_now, (), { return KK.now(); });
EM_JS(void, kk_page_show_graphics, (int on), { KK.showGraphics(on !== 0); });
EM_JS(void, kk_page_present, (int x, int y, int width, int height, const uint32_t* rgba,
                              double at), {
  KK.present(x, y, width, height, HEAPU8.subarray(rgba, rgba + width * height * 4), at);
});
EM_JS(void, kk_page_show_text, (const uint32_t* chars, int count), {
  KK.showText(HEAPU32.subarray(chars >> 2, (chars >> 2) + count));
});
EM_JS(void, kk_page_tone, (double hz, double at), { KK.tone(hz, at); });
EM_ASYNC_JS(void, kk_page_sleep_until, (double deadline), { await KK.sleepUntil(deadline); });
EM_ASYNC_JS(void, kk_page_wait_for_key, (), { await KK.waitForKey(); });
EM_ASYNC_JS(void, kk_page_yield, (), { await KK.nextTask(); });
EM_ASYNC_JS(void, kk_page_end, (int status), { await KK.end(status); });
EM_JS(void, kk_page_mode, (int mode), { KK.showMode(mode); });
EM_JS(void, kk_page_say, (const char* utf8), { KK.say(UTF8ToString(utf8)); });
// clang-format on

namespace kk {
namespace {

// A delay that starts this much later than the previous one's deadline
// (the page was busy) starts the program's clock afresh, instead of making
// the following delays short until the clock has caught up.
constexpr double kMostLateMs = 50;

// The graphics screen's texts and where the program is, told to the page.
class PageObserver final : public Observer {
 public:
  void OnText(int x, int y, int color, int /*size*/, std::string_view text) override {
    texts_.Add(x, y, color, TextWidth(text), text);
    TellMode();
  }
  void OnClearDevice() override { Clear(true); }
  void OnGraph(bool on) override { Clear(on); }

  // When the program waits for a key: what the screen says now, once.
  void SayTexts() {
    std::string lines = texts_.Lines();
    if (lines == said_) return;
    said_ = std::move(lines);
    kk_page_say(said_.c_str());
  }

 private:
  void Clear(bool graphicsOn) {
    texts_.Clear(graphicsOn);
    TellMode();
  }

  void TellMode() {
    if (texts_.Mode() == toldMode_) return;
    toldMode_ = texts_.Mode();
    kk_page_mode(static_cast<int>(toldMode_));
  }

  ScreenTexts texts_;
  ScreenMode toldMode_ = ScreenMode::Text;
  std::string said_;
};

class WebBackend final : public Backend {
 public:
  WebBackend(RandomSource& random, WebProbe* probe) : random_(random), probe_(probe) {}

  bool OpenGraphics() override {
    graphicsOn_ = true;
    screenChanged_ = true;
    kk_page_show_graphics(1);
    return true;
  }

  void CloseGraphics() override {
    graphicsOn_ = false;
    kk_page_show_graphics(0);
  }

  void ScreenChanged() override { screenChanged_ = true; }

  void ClearText() override {
    text_.Clear();
    ShowText();
  }

  void WriteTextLine(std::string_view cp437) override {
    text_.WriteLine(cp437);
    ShowText();
  }

  // Standard output is the text screen, as on the PC.
  void WriteStdoutLine(std::string_view text) override { WriteTextLine(text); }

  // Each delay ends at its deadline on the program's own clock, which the
  // delays alone move on: a wake-up that came late, or the drawing between
  // two delays, does not make the next one end later.
  void Delay(uint16_t ms) override {
    const double start = ClockNow();
    const double deadline = start + ms;
    Present(start);
    clockMs_ = deadline;
    if (probe_ != nullptr) probe_->OnDelayStart(ms, deadline, Keyboard().Size());
    kk_page_sleep_until(deadline);
    if (probe_ != nullptr) probe_->OnDelayEnd(ms, deadline, kk_page_now());
  }

  // After a key wait the clock starts from the key.
  void WaitForKey() override {
    Present(ClockNow());
    if (graphicsOn_) observer_.SayTexts();
    if (!KeyOrRequestPending()) kk_page_wait_for_key();
    clockMs_.reset();
  }

  Observer& PageTexts() { return observer_; }

  // The page delivers the keys that have arrived only while the program
  // yields: one turn, so that a key pressed just before the round's key test
  // counts in that round.
  void Poll() override { kk_page_yield(); }

  // Each tone change at its time on the program's clock.
  void ToneOn(uint16_t hz) override { kk_page_tone(SpeakerFrequency(hz), ClockNow()); }

  void ToneOff() override { kk_page_tone(0, ClockNow()); }

  void Randomize() override { random_.Randomize(); }
  int Random(int range) override { return random_.Random(range); }

  // The page stays: the text screen shows what the program wrote last, and
  // the folder is in the browser's storage before the program ends.
  void Shutdown(int status) override {
    ToneOff();
    kk_page_end(status);
  }

 private:
  // The time on the program's clock: the last delay's deadline, or the
  // page's time after a key wait or when the page was busy for long.
  double ClockNow() const {
    const double now = kk_page_now();
    return clockMs_ && now - *clockMs_ <= kMostLateMs ? *clockMs_ : now;
  }

  // The part of the screen that changed since the last present, for the
  // page to show when a tone changed at that time on the program's clock is
  // heard.
  void Present(double at) {
    if (!graphicsOn_ || !screenChanged_) return;
    screenChanged_ = false;
    const ScreenBuffer& screen = Screen();
    const std::array<uint32_t, kMaxColors> colors = CanvasColors(screen);
    if (colors != shownColors_) ForgetColorsChanged(colors);
    for (const ScreenRect& changed : ChangedRects(shown_, screen.pixels, kScreenWidth)) {
      uint32_t* out = frame_.data();
      for (int y = changed.y; y < changed.y + changed.height; ++y) {
        for (int x = changed.x; x < changed.x + changed.width; ++x) {
          const std::size_t pixel = static_cast<std::size_t>(y) * kScreenWidth + x;
          shown_[pixel] = screen.pixels[pixel] & 0x0F;
          *out++ = colors[shown_[pixel]];
        }
      }
      kk_page_present(changed.x, changed.y, changed.width, changed.height, frame_.data(), at);
    }
  }

  // A light flashes by a change of the palette: the pixels that show a
  // colour it changed are drawn again, and no others.
  void ForgetColorsChanged(const std::array<uint32_t, kMaxColors>& colors) {
    for (int color = 0; color < kMaxColors; ++color) {
      if (colors[color] != shownColors_[color]) {
        ForgetColor(shown_, static_cast<uint8_t>(color), kNoColor);
      }
    }
    shownColors_ = colors;
  }

  // The canvas's bytes are red, green, blue, alpha.
  static std::array<uint32_t, kMaxColors> CanvasColors(const ScreenBuffer& screen) {
    const std::array<Rgb, kMaxColors> rgb = PaletteRgb(screen);
    std::array<uint32_t, kMaxColors> colors{};
    for (int i = 0; i < kMaxColors; ++i) {
      colors[i] =
          0xFF000000u | uint32_t{rgb[i].blue} << 16 | uint32_t{rgb[i].green} << 8 | rgb[i].red;
    }
    return colors;
  }

  void ShowText() {
    const auto& cells = text_.Cells();
    for (std::size_t i = 0; i < cells.size(); ++i) textChars_[i] = Cp437ToUnicode(cells[i]);
    kk_page_show_text(textChars_.data(), static_cast<int>(textChars_.size()));
  }

  RandomSource& random_;
  WebProbe* probe_;
  PageObserver observer_;
  std::optional<double> clockMs_;
  TextScreen text_;
  std::array<uint32_t, TextScreen::kColumns * TextScreen::kRows> textChars_{};
  // What the page's canvas shows, in the colours it shows them (none at
  // first, so that every pixel is drawn): a value no pixel has where it
  // must be drawn again.
  static constexpr uint8_t kNoColor = 0xFF;
  std::array<uint8_t, kScreenWidth * kScreenHeight> shown_{};
  std::array<uint32_t, kMaxColors> shownColors_{};
  std::array<uint32_t, kScreenWidth * kScreenHeight> frame_{};
  bool graphicsOn_ = false;
  bool screenChanged_ = false;
};

}  // namespace

int RunWeb(void (*program)()) {
  ClockRandom random;
  return RunWeb(program, random, nullptr);
}

int RunWeb(void (*program)(), RandomSource& random, WebProbe* probe) {
  return RunWeb(program, random, probe, [](Backend& web) -> Backend& { return web; });
}

int RunWeb(void (*program)(), RandomSource& random, WebProbe* probe,
           const std::function<Backend&(Backend&)>& layer) {
  WebBackend web(random, probe);
  Backend& backend = layer(web);
  SetBackend(backend);
  SetObserver(web.PageTexts());
  program();
  backend.Shutdown(0);
  return 0;
}

}  // namespace kk

// A keydown from the page: 1 when the game takes the key, plus 2 when it
// switches full screen on or off.
extern "C" EMSCRIPTEN_KEEPALIVE int kk_web_key(const char* key, const char* code, int modifiers) {
  const kk::WebKeyEffect effect =
      kk::MapWebKey({key, code, (modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0});
  for (const kk::KeyStroke& stroke : effect.keys) kk::Keyboard().Push(stroke);
  if (effect.breakPressed) kk::RequestBreak();
  return (effect.Taken() ? 1 : 0) | (effect.toggleFullScreen ? 2 : 0);
}

// The page is going away (pagehide): the program ends as when the desktop's
// window is closed, keeping a name entry's row with the name typed so far.
extern "C" EMSCRIPTEN_KEEPALIVE void kk_web_quit() { kk::RequestQuit(); }
