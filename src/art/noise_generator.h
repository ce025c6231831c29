#pragma once

#include <cstdint>

namespace kalvoran {

// The grain of the shaded surfaces: a small linear congruential generator with values 0 to
// 32767. The program never seeds it, so every surface continues the sequence; tests seed it to
// get exact pixels.
class NoiseGenerator {
 public:
  static constexpr int kMax = 32767;

  explicit NoiseGenerator(std::uint32_t seed = 1) : state_(seed) {}

  void Seed(std::uint32_t seed) { state_ = seed; }
  // Inline: the shading draws one value per pixel.
  int Next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ / 65536u) % 32768u);
  }

 private:
  std::uint32_t state_;
};

// The one generator the shaded surfaces draw from (user-interface thread only).
NoiseGenerator& ShadeNoise();

}  // namespace kalvoran
