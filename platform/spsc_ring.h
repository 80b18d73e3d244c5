// A fixed ring between one writing thread and one reading thread, without
// locks and without allocation: safe to use from an audio callback.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kk {

template <typename T, uint32_t Size>
class SpscRing {
  static_assert((Size & (Size - 1)) == 0, "the size must be a power of two");

 public:
  // The writer's: false when the ring is full and the item is not taken.
  bool Push(const T& item) {
    const uint32_t written = written_.load(std::memory_order_relaxed);
    if (written - read_.load(std::memory_order_acquire) == Size) return false;
    items_[written % Size] = item;
    written_.store(written + 1, std::memory_order_release);
    return true;
  }

  // The reader's: the oldest item without taking it, or null.
  const T* Peek() const {
    const uint32_t read = read_.load(std::memory_order_relaxed);
    if (read == written_.load(std::memory_order_acquire)) return nullptr;
    return &items_[read % Size];
  }

  // The reader's: drops the item Peek gave.
  void Drop() { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // The reader's: false when the ring is empty.
  bool Pop(T& item) {
    const T* oldest = Peek();
    if (oldest == nullptr) return false;
    item = *oldest;
    Drop();
    return true;
  }

 private:
  std::array<T, Size> items_{};
  std::atomic<uint32_t> written_{0};
  std::atomic<uint32_t> read_{0};
};

}  // namespace kk
