#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <array>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/graph.h"
#include "platform/tone_stream.h"
#include "platform/web/text_screen.h"
#include "platform/web/web_keys.h"

// The page's side, in page.js: the global KK.
// clang-format off
EM_JS(double, kk_page_now, (), { return performance.now(); });
EM_JS(void, kk_page_show_graphics, (int on), { KK.showGraphics(on !== 0); });
EM_JS(void, kk_page_present, (const uint32_t* rgba), {
  KK.present(HEAPU8.subarray(rgba, rgba + 640 * 480 * 4));
});
EM_JS(void, kk_page_show_text, (const uint32_t* chars, int count), {
  KK.showText(HEAPU32.subarray(chars >> 2, (chars >> 2) + count));
});
EM_JS(void, kk_page_tone, (double hz, double calledAt), { KK.tone(hz, calledAt); });
EM_ASYNC_JS(void, kk_page_sleep_until, (double deadline), { await KK.sleepUntil(deadline); });
EM_ASYNC_JS(void, kk_page_wait_for_key, (), { await KK.waitForKey(); });
EM_ASYNC_JS(void, kk_page_yield, (), { await KK.nextTask(); });
EM_ASYNC_JS(void, kk_page_end, (int status), { await KK.end(status); });
// clang-format on

namespace kk {
namespace {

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

  void Delay(uint16_t ms) override {
    const double deadline = kk_page_now() + ms;
    Present();
    if (probe_ != nullptr) probe_->OnDelayStart(ms, deadline, Keyboard().Size());
    kk_page_sleep_until(deadline);
    if (probe_ != nullptr) probe_->OnDelayEnd(ms, deadline, kk_page_now());
  }

  void WaitForKey() override {
    Present();
    if (!KeyOrRequestPending()) kk_page_wait_for_key();
  }

  // The page delivers the keys that have arrived only while the program
  // yields: one turn, so that a key pressed just before the round's key test
  // counts in that round.
  void Poll() override { kk_page_yield(); }

  void ToneOn(uint16_t hz) override {
    kk_page_tone(SpeakerFrequency(hz), kk_page_now());
  }

  void ToneOff() override { kk_page_tone(0, kk_page_now()); }

  void Randomize() override { random_.Randomize(); }
  int Random(int range) override { return random_.Random(range); }

  // The page stays: the text screen shows what the program wrote last, and
  // the folder is in the browser's storage before the program ends.
  void Shutdown(int status) override {
    ToneOff();
    kk_page_end(status);
  }

 private:
  void Present() {
    if (!graphicsOn_ || !screenChanged_) return;
    screenChanged_ = false;
    const ScreenBuffer& screen = Screen();
    std::array<uint32_t, 16> colors{};
    for (int i = 0; i < 16; ++i) {
      const uint32_t rgb = ColorValueToRgb(screen.palette[i]);
      // The canvas's bytes are red, green, blue, alpha.
      colors[i] = 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
    }
    for (std::size_t i = 0; i < frame_.size(); ++i) frame_[i] = colors[screen.pixels[i] & 0x0F];
    kk_page_present(frame_.data());
  }

  void ShowText() {
    const auto& cells = text_.Cells();
    for (std::size_t i = 0; i < cells.size(); ++i) textChars_[i] = Cp437ToUnicode(cells[i]);
    kk_page_show_text(textChars_.data(), static_cast<int>(textChars_.size()));
  }

  RandomSource& random_;
  WebProbe* probe_;
  TextScreen text_;
  std::array<uint32_t, TextScreen::kColumns * TextScreen::kRows> textChars_{};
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
  program();
  backend.Shutdown(0);
  return 0;
}

}  // namespace kk

// A keydown from the page: 1 when the game takes the key, plus 2 when it
// switches full screen on or off.
extern "C" EMSCRIPTEN_KEEPALIVE int kk_web_key(const char* key, const char* code, int modifiers) {
  const kk::WebKeyEffect effect = kk::MapWebKey(
      {key, code, (modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0});
  for (const kk::KeyStroke& stroke : effect.keys) kk::Keyboard().Push(stroke);
  if (effect.breakPressed) kk::RequestBreak();
  return (effect.Taken() ? 1 : 0) | (effect.toggleFullScreen ? 2 : 0);
}
