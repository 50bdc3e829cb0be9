// Exact judgement of a rounding for the tests of the exact rows: whether a
// double is the one nearest to a rational, independent of the rounding
// under test.
#pragma once

#include <gmpxx.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace exact_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

inline mpz_class power2(unsigned k) {
  mpz_class p = 1;
  mpz_mul_2exp(p.get_mpz_t(), p.get_mpz_t(), k);
  return p;
}

inline uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Whether r is the double nearest to q (ties to the even significand), by
// exact comparison with both neighbours of r; independent of the rounding
// under test.
inline bool isNearest(const mpq_class& q, double r) {
  if (!std::isfinite(r)) return false;
  const mpq_class distance = abs(q - mpq_class(r));
  for (double neighbour : {std::nextafter(r, kInf), std::nextafter(r, -kInf)}) {
    if (!std::isfinite(neighbour)) {
      // Beyond the largest double the next value is 2^1024 (even).
      const mpq_class beyond = mpq_class(power2(1024)) * (neighbour > 0 ? 1 : -1);
      if (abs(q - beyond) <= distance) return false;
      continue;
    }
    const mpq_class other = abs(q - mpq_class(neighbour));
    if (other < distance) return false;
    if (other == distance && (bitsOf(r) & 1)) return false;  // a tie goes to the even one
  }
  return true;
}

}  // namespace exact_test
