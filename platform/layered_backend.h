// A backend laid over another: each call passes to the backend below, after
// the layer's own Before(), unless the layer has more of its own to do in it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/backend.h"

namespace kk {

class LayeredBackend : public Backend {
 public:
  explicit LayeredBackend(Backend& below) : below_(below) {}

  bool OpenGraphics() override {
    Before();
    return below_.OpenGraphics();
  }
  void CloseGraphics() override {
    Before();
    below_.CloseGraphics();
  }
  void ScreenChanged() override {
    Before();
    below_.ScreenChanged();
  }
  void ClearText() override {
    Before();
    below_.ClearText();
  }
  void WriteTextLine(std::string_view cp437) override {
    Before();
    below_.WriteTextLine(cp437);
  }
  void WriteStdoutLine(std::string_view text) override {
    Before();
    below_.WriteStdoutLine(text);
  }
  void Delay(uint16_t ms) override {
    Before();
    below_.Delay(ms);
  }
  void WaitForKey() override {
    Before();
    below_.WaitForKey();
  }
  void Poll() override {
    Before();
    below_.Poll();
  }
  void ToneOn(uint16_t hz) override {
    Before();
    below_.ToneOn(hz);
  }
  void ToneOff() override {
    Before();
    below_.ToneOff();
  }
  void Randomize() override {
    Before();
    below_.Randomize();
  }
  int Random(int range) override {
    Before();
    return below_.Random(range);
  }
  void Shutdown(int status) override {
    Before();
    below_.Shutdown(status);
  }

 protected:
  // What the layer does at every call it passes on as it is.
  virtual void Before() {}

  Backend& below_;
};

}  // namespace kk
