#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kdl2vessun {

// The generator behind the invented match-block names: seeded once from the
// operating system's random source, so names differ from run to run. One
// generator serves every thread of a run: each draw takes the next value of
// one atomic counter and mixes it (SplitMix64), so threads drawing at once
// never wait for a lock, as they did on a locked engine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Seeded from the system's random source; a failing source ends the process (status 101).
  static Random from_os();

  std::uint64_t next() {
    constexpr std::uint64_t kStep = 0x9E3779B97F4A7C15u;
    std::uint64_t z = state_.fetch_add(kStep, std::memory_order_relaxed) + kStep;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A fresh value in lower-case hexadecimal without leading zeros.
  std::string next_hex();

 private:
  std::atomic<std::uint64_t> state_;
};

}  // namespace kdl2vessun
