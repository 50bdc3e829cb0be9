#include "system/Dyadic.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "system/Nearest.h"

namespace {

using exact_test::bitsOf;
using exact_test::isNearest;
using exact_test::kInf;
using exact_test::power2;

Dyadic dyadic(const mpz_class& m, long e) {
  Dyadic d;
  d.m = m;
  d.e = e;
  d.normalize();
  return d;
}

TEST(Dyadic, RoundsToNearestEven) {
  const mpz_class one53 = power2(52);  // 1.0 = 2^52 * 2^-52
  struct Case {
    mpz_class m;
    long e;
    double expected;
  } cases[] = {
      {1, 0, 1.0},
      {-3, -1, -1.5},
      {0, 5, 0.0},
      {2 * one53 + 1, -53, 1.0},                        // 1 + 2^-53: a tie, to the even 1
      {2 * one53 + 3, -53, 1.0 + 0x1p-51},              // 1 + 3 * 2^-53: a tie, to the even 1 + 2^-51
      {4 * one53 + 3, -54, 1.0 + 0x1p-52},              // above the tie
      {-(4 * one53 + 3), -54, -(1.0 + 0x1p-52)},
      {power2(200) - 1, -200, 1.0},                     // 1 - 2^-200
      {power2(54) - 1, -54, 1.0},                       // 1 - 2^-54 (the rest row's coefficient)
      {power2(53) - 1, -53, 1.0 - 0x1p-53},             // exact
      {1, -1074, 0x1p-1074},                            // the smallest subnormal
      {1, -1075, 0.0},                                  // half of it: a tie, to zero
      {3, -1076, 0x1p-1074},                            // three quarters of it
      {power2(200) + 1, -1275, 0x1p-1074},              // just above the tie
      {-(power2(200) + 1), -1275, -0x1p-1074},
      {3, -1075, 0x1p-1073},                            // 1.5 * 2^-1074: a tie, to the even 2
      {power2(53) - 1, -1075, 0x1p-1022},               // rounds up into the normal range
      {power2(53) - 3, -1075, 0x1p-1022 - 0x1p-1073},   // a tie below it, to the even side
      {1, -2000, 0.0},
      {-1, -1075, 0.0},                                 // +0.0, not -0.0
      {power2(53) - 1, 971, DBL_MAX},
      {2 * power2(53) - 1, 970, kInf},                  // the tie above the largest double
      {4 * power2(53) - 3, 969, DBL_MAX},               // below that tie
      {-(2 * power2(53) - 1), 970, -kInf},
      {1, 1024, kInf},
      {1, 1023, 0x1p1023},
  };
  for (const Case& c : cases) {
    const double r = nearestDouble(dyadic(c.m, c.e));
    EXPECT_EQ(bitsOf(r), bitsOf(c.expected)) << c.m.get_str() << " * 2^" << c.e << ": " << r;
  }
}

TEST(Dyadic, RandomValuesRoundToTheirNearestDouble) {
  std::mt19937_64 rng(7);
  gmp_randclass bits(gmp_randinit_default);
  bits.seed(11);
  std::uniform_int_distribution<int> length(1, 180), exponent(-1300, 1000), coin(0, 1);
  for (int i = 0; i < 20000; ++i) {
    mpz_class m = bits.get_z_bits(length(rng));
    if (m == 0) m = 1;
    if (coin(rng)) m = -m;
    const long e = exponent(rng);
    const Dyadic d = dyadic(m, e);
    const double r = nearestDouble(d);
    const mpq_class q = d.toMpq();
    if (std::isinf(r)) {
      // Only at or beyond the tie above the largest double.
      const mpq_class tie = mpq_class(power2(1024)) - mpq_class(power2(970));
      EXPECT_GE(abs(q), tie) << m.get_str() << " * 2^" << e;
    } else {
      EXPECT_TRUE(isNearest(q, r)) << m.get_str() << " * 2^" << e << ": " << r;
    }
  }
}

TEST(Dyadic, ArithmeticIsExact) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-80, 80), pick(0, 5);
  for (int i = 0; i < 3000; ++i) {
    // Values of every size, with equal exponents and cancellations among them.
    double v[3];
    for (double& x : v) x = pick(rng) == 0 ? 0.0 : std::ldexp(unit(rng), scale(rng));
    if (pick(rng) == 0) v[1] = -v[0];
    Dyadic a(v[0]), b(v[1]), c(v[2]);
    EXPECT_EQ(a.toMpq(), mpq_class(v[0]));
    Dyadic s = a;
    s.add(b);
    EXPECT_EQ(s.toMpq(), mpq_class(v[0]) + mpq_class(v[1]));
    s.sub(c);
    EXPECT_EQ(s.toMpq(), mpq_class(v[0]) + mpq_class(v[1]) - mpq_class(v[2]));
    s.addProduct(b, c);
    const mpq_class expected = mpq_class(v[0]) + mpq_class(v[1]) - mpq_class(v[2]) + mpq_class(v[1]) * mpq_class(v[2]);
    EXPECT_EQ(s.toMpq(), expected);
    // Normalized: equal values have equal representations.
    Dyadic t;
    t.add(Dyadic(v[1]));
    t.addProduct(b, c);
    t.add(a);
    t.sub(c);
    EXPECT_TRUE(t == s);
    EXPECT_TRUE(s.isZero() ? s.e == 0 : mpz_odd_p(s.m.get_mpz_t()));
  }
}

}  // namespace
