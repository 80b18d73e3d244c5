// What a trace watches of the program: the operations report what they did
// to whoever observes them, apart from the services a backend gives. Nobody
// observes until SetObserver.
#pragma once

#include <cstdint>
#include <string_view>

namespace kk {

class Observer {
 public:
  virtual ~Observer() = default;

  virtual void OnKeyRead(uint8_t /*code*/) {}
  virtual void OnPalette(int /*index*/, int /*color*/) {}
  virtual void OnPaletteAll(const uint8_t (&/*colors*/)[16]) {}
  virtual void OnText(int /*x*/, int /*y*/, int /*color*/, int /*size*/,
                      std::string_view /*text*/) {}
  virtual void OnClearDevice() {}
  virtual void OnGraph(bool /*on*/) {}
};

void SetObserver(Observer& observer);
Observer& ActiveObserver();

}  // namespace kk
