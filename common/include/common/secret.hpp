#pragma once

// Bytes that must not outlive their use, such as a password: every buffer
// they have lived in is wiped when it is given up.

#include <cstddef>
#include <string_view>

namespace common {

class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  ~Secret();

  void push_back(char c);
  // Removes the last byte, if any, wiping it.
  void pop_back();
  // Wipes every byte and leaves the secret empty, keeping its buffer.
  void clear();

  char* data() { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Overwrites memory so that the compiler cannot drop the stores.
void wipe(void* data, std::size_t size);

}  // namespace common
