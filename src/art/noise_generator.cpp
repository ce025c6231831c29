/*
 * Holds the one shared generator, built with seed 1 on first use.
 */
#include "art/noise_generator.h"

namespace kalvoran {

NoiseGenerator& ShadeNoise() {
  static NoiseGenerator generator;
  return generator;
}

}  // namespace kalvoran
