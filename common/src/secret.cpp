/*
 * A growable character buffer that wipes its bytes before giving memory back. Moving hands the
 * buffer over and leaves the source empty, so one object at a time owns it.
 */
#include "common/secret.hpp"

#include <cstring>
#include <utility>

namespace common {

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Secret::~Secret() { release(); }

void Secret::release() {
  // The whole capacity is wiped, not just size_. After a move data_ is null, which both calls
  // accept.
  wipe(data_, capacity_);
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void Secret::push_back(char c) {
  if (size_ == capacity_) {
    // Grown by hand rather than by realloc, which could leave the old bytes
    // behind in freed memory.
    const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    char* grown = new char[capacity];
    if (size_ > 0) {
      std::memcpy(grown, data_, size_);
    }
    // release() zeroes the size, so it is kept aside; the copy must come before it. Capacity goes
    // 64, 128, 256.
    const std::size_t size = size_;
    release();
    data_ = grown;
    size_ = size;
    capacity_ = capacity;
  }
  data_[size_++] = c;
}

// Does nothing when empty, which the terminal's erase key relies on.
void Secret::pop_back() {
  if (size_ > 0) {
    --size_;
    wipe(data_ + size_, 1);
  }
}

// Keeps the buffer for reuse; bytes past size_ were wiped as they were popped.
void Secret::clear() {
  wipe(data_, size_);
  size_ = 0;
}

}  // namespace common
