// Dyadic: an exact rational m * 2^e with an integer mantissa m (GMP) and a
// binary exponent e. Every double is one, and sums and products of them stay
// dyadic, so the unrolled model's coefficients are computed in this type: a
// product multiplies mantissas and adds exponents, a sum aligns the exponents
// and adds, and nothing needs a gcd. The mantissa is kept odd (zero is 0 * 2^0),
// so that equal values have equal representations and mantissas stay short.
#pragma once

#include <gmpxx.h>

#include <vector>

struct Dyadic {
  mpz_class m;
  long e = 0;

  Dyadic() = default;
  // Exactly d; d must be finite.
  explicit Dyadic(double d) { assign(d); }

  void assign(double d);
  void setZero() {
    mpz_set_ui(m.get_mpz_t(), 0);
    e = 0;
  }
  bool isZero() const { return mpz_sgn(m.get_mpz_t()) == 0; }
  int sign() const { return mpz_sgn(m.get_mpz_t()); }
  // Strips the mantissa's trailing zero bits into the exponent.
  void normalize();

  // this += a, this -= a, this += a * b.
  void add(const Dyadic& a);
  void sub(const Dyadic& a);
  void addProduct(const Dyadic& a, const Dyadic& b);
  void negate() { mpz_neg(m.get_mpz_t(), m.get_mpz_t()); }

  mpq_class toMpq() const;
  bool operator==(const Dyadic& o) const { return e == o.e && m == o.m; }
};

using DyadicRow = std::vector<Dyadic>;

// The double nearest to d, ties to the even mantissa, with subnormal results
// rounded on their own grid (multiples of 2^-1074); +-infinity when d is
// beyond the largest double by half a unit in the last place or more. Every
// value that rounds to zero, negative ones too, gives +0.0.
double nearestDouble(const Dyadic& d);
