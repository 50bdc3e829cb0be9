#include "system/Dyadic.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Scratch integers for the products and shifts of the sums; one set per thread.
thread_local mpz_class productScratch, shiftScratch;

// acc * 2^ea += b * 2^eb, with b's mantissa odd or zero. b may be overwritten
// when it is scratch (bScratch), which saves a copy on the shifted path.
void addShifted(mpz_t acc, long& ea, mpz_srcptr b, long eb, bool bScratch) {
  if (mpz_sgn(b) == 0) return;
  if (mpz_sgn(acc) == 0) {
    mpz_set(acc, b);
    ea = eb;
    return;
  }
  if (ea == eb) {
    // Two odd mantissas: the sum is even (or zero) and is normalized again.
    mpz_add(acc, acc, b);
    if (mpz_sgn(acc) == 0) {
      ea = 0;
      return;
    }
    const mp_bitcnt_t z = mpz_scan1(acc, 0);
    mpz_tdiv_q_2exp(acc, acc, z);
    ea += static_cast<long>(z);
  } else if (ea < eb) {
    // The odd acc stays the lowest bit: the sum is odd.
    mpz_ptr shifted = bScratch ? const_cast<mpz_ptr>(b) : shiftScratch.get_mpz_t();
    mpz_mul_2exp(shifted, b, static_cast<mp_bitcnt_t>(eb - ea));
    mpz_add(acc, acc, shifted);
  } else {
    mpz_mul_2exp(acc, acc, static_cast<mp_bitcnt_t>(ea - eb));
    mpz_add(acc, acc, b);
    ea = eb;
  }
}

// Bit i of |m|.
bool bitOfMagnitude(mpz_srcptr m, mp_bitcnt_t i) {
  const mp_limb_t limb = mpz_getlimbn(m, static_cast<mp_size_t>(i / GMP_NUMB_BITS));
  return (limb >> (i % GMP_NUMB_BITS)) & 1;
}

// floor(|m| / 2^shift) when it has at most 64 bits.
uint64_t magnitudeShifted(mpz_srcptr m, mp_bitcnt_t shift) {
  static_assert(GMP_NUMB_BITS == 64, "limbs of 64 bits");
  const mp_size_t limb = static_cast<mp_size_t>(shift / 64);
  const unsigned offset = static_cast<unsigned>(shift % 64);
  uint64_t low = mpz_getlimbn(m, limb) >> offset;  // zero beyond the top limb
  if (offset) low |= static_cast<uint64_t>(mpz_getlimbn(m, limb + 1)) << (64 - offset);
  return low;
}

}  // namespace

void Dyadic::assign(double d) {
  if (d == 0.0) {
    setZero();
    return;
  }
  int exponent = 0;
  const double fraction = std::frexp(d, &exponent);  // d = fraction * 2^exponent, 1/2 <= |fraction| < 1
  mpz_set_d(m.get_mpz_t(), std::ldexp(fraction, 53));  // an integer below 2^53: exact
  e = exponent - 53L;
  normalize();
}

void Dyadic::normalize() {
  if (isZero()) {
    e = 0;
    return;
  }
  const mp_bitcnt_t z = mpz_scan1(m.get_mpz_t(), 0);
  if (z == 0) return;
  mpz_tdiv_q_2exp(m.get_mpz_t(), m.get_mpz_t(), z);
  e += static_cast<long>(z);
}

void Dyadic::add(const Dyadic& a) { addShifted(m.get_mpz_t(), e, a.m.get_mpz_t(), a.e, false); }

void Dyadic::sub(const Dyadic& a) {
  if (a.isZero()) return;
  mpz_neg(productScratch.get_mpz_t(), a.m.get_mpz_t());
  addShifted(m.get_mpz_t(), e, productScratch.get_mpz_t(), a.e, true);
}

void Dyadic::addProduct(const Dyadic& a, const Dyadic& b) {
  if (a.isZero() || b.isZero()) return;
  // Odd times odd is odd: the product needs no normalizing.
  mpz_mul(productScratch.get_mpz_t(), a.m.get_mpz_t(), b.m.get_mpz_t());
  addShifted(m.get_mpz_t(), e, productScratch.get_mpz_t(), a.e + b.e, true);
}

mpq_class Dyadic::toMpq() const {
  mpq_class q(m);
  if (e > 0) mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
  if (e < 0) mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(-e));
  return q;
}

double nearestDouble(const Dyadic& d) {
  mpz_srcptr m = d.m.get_mpz_t();
  const int sign = mpz_sgn(m);
  if (sign == 0) return 0.0;
  // |d| = |m| 2^e lies in [2^top, 2^(top + 1)).
  const long bits = static_cast<long>(mpz_sizeinbase(m, 2));
  const long top = bits - 1 + d.e;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (top > 1023) return sign < 0 ? -kInfinity : kInfinity;
  // The result is a multiple of 2^quantum: 53 significant bits for a normal
  // result, the fixed grid 2^-1074 below 2^-1022.
  const long quantum = std::max(top - 52, -1074L);
  const long shift = quantum - d.e;  // low bits of |m| that are rounded off
  uint64_t t;
  long q = quantum;
  if (shift <= 0) {
    // |m| has at most 53 bits: exact.
    t = magnitudeShifted(m, 0);
    q = d.e;
  } else if (shift > bits) {
    t = 0;  // below half of 2^quantum
  } else {
    t = magnitudeShifted(m, static_cast<mp_bitcnt_t>(shift));
    const bool half = bitOfMagnitude(m, static_cast<mp_bitcnt_t>(shift - 1));
    // The lowest set bit of |m| (two's complement keeps it for negative m).
    const bool sticky = static_cast<long>(mpz_scan1(m, 0)) < shift - 1;
    if (half && (sticky || (t & 1))) ++t;
    if (t == (uint64_t{1} << 53)) {
      t >>= 1;
      ++q;
    }
  }
  // t < 2^53 and q >= -1074: t 2^q is a double, or beyond the range. A
  // negative value too small for the grid gives +0.0 as well: the rows carry
  // no -0.0, whichever way they are made.
  if (t == 0) return 0.0;
  const double r = std::ldexp(static_cast<double>(t), static_cast<int>(q));
  return sign < 0 ? -r : r;
}
