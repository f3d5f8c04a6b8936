#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace kdl2vessun {

// The generator behind the invented match-block names: seeded once from the
// operating system's random source, so names differ from run to run. One
// generator serves every thread of a run, so drawing takes a lock.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Seeded from the system's random source; a failing source ends the process (status 101).
  static Random from_os();

  std::uint64_t next() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return engine_();
  }
  // A fresh value in lower-case hexadecimal without leading zeros.
  std::string next_hex();

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

}  // namespace kdl2vessun
