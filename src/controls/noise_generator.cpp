/*
 * Steps a linear congruential generator for results from 0 to 32767; one instance is shared.
 */
#include "controls/noise_generator.h"

namespace kalvoran {

int NoiseGenerator::Next() {
  state_ = state_ * 1103515245u + 12345u;
  return static_cast<int>((state_ / 65536u) % 32768u);
}

NoiseGenerator& ShadeNoise() {
  static NoiseGenerator generator;
  return generator;
}

}  // namespace kalvoran
