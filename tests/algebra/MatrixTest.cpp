/*
 * Checks matrix arithmetic on small cases worked out by hand, the fatal shape errors and the
 * freeing of unpinned matrices. The tests share the global matrixList, where matrices of earlier
 * tests may still stand, so the sweep test begins with a sweep of its own. Shape errors go through
 * runIsolated, whose outcome carries the exit status and the error text.
 */
#include "algebra/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "support/Support.h"

namespace {

// Fills row by row without checking the count, so v may hold at most r * c values.
Matrix* make(int r, int c, std::initializer_list<double> v) {
  Matrix* m = new Matrix(r, c);
  int k = 0;
  for (double x : v) m->data[k++] = x;
  return m;
}

std::vector<double> elems(const Matrix* m) { return std::vector<double>(m->data, m->data + m->rows * m->cols); }

// Compares addresses only and reads nothing through m, which a sweep may have freed.
bool onList(const Matrix* m) {
  for (Matrix* x = matrixList; x; x = x->next)
    if (x == m) return true;
  return false;
}

TEST(Matrix, ArithmeticAndShapes) {
  Matrix* a = make(2, 2, {1, 2, 3, 4});
  Matrix* b = make(2, 2, {5, 6, 7, 8});
  EXPECT_EQ(elems(a->add(b)), (std::vector<double>{6, 8, 10, 12}));
  EXPECT_EQ(elems(a->sub(b)), (std::vector<double>{-4, -4, -4, -4}));
  // Row times column: 1*5 + 2*7 = 19 and 1*6 + 2*8 = 22.
  EXPECT_EQ(elems(a->mul(b)), (std::vector<double>{19, 22, 43, 50}));
  EXPECT_EQ(elems(a->scale(-1.0)), (std::vector<double>{-1, -2, -3, -4}));
  EXPECT_EQ(elems(a->div(2.0)), (std::vector<double>{0.5, 1, 1.5, 2}));
  // Division by zero is not fatal here: 1 / 0 gives infinity.
  EXPECT_TRUE(std::isinf(a->div(0.0)->data[0]));

  Matrix* two = make(1, 1, {2});
  Matrix* m32 = make(3, 2, {1, 2, 3, 4, 5, 6});
  // The inner sizes 1 and 3 do not match, so the 1 x 1 matrix has to act as a scalar, and from
  // either side.
  Matrix* left = two->mul(m32);
  Matrix* right = m32->mul(two);
  EXPECT_EQ(left->rows, 3);
  EXPECT_EQ(elems(left), (std::vector<double>{2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(elems(right), elems(left));
  Matrix* row = two->mul(make(1, 4, {1, 2, 3, 4}));  // an ordinary 1x1 by 1x4 product
  EXPECT_EQ(row->rows, 1);
  EXPECT_EQ(elems(row), (std::vector<double>{2, 4, 6, 8}));

  EXPECT_EQ(Matrix::identity(0)->rows, 0);
  EXPECT_EQ(elems(Matrix::identity(2)), (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(make(1, 5, {0, 0, 3, 0, 0})->m(2), 3);
  EXPECT_EQ(make(5, 1, {0, 0, 3, 0, 0})->m(2), 3);
}

TEST(Matrix, ProductAddsInIndexOrder) {
  // (1e16 + 1) - 1e16 is 0 in doubles, 1e16 - 1e16 + 1 is 1: the order is fixed.
  Matrix* a = make(1, 3, {1e16, 1, -1e16});
  // With ones as the second factor, the product is the plain sum of a from left to right.
  Matrix* b = make(3, 1, {1, 1, 1});
  EXPECT_EQ(a->mul(b)->data[0], 0.0);
}

TEST(Matrix, ShapeErrorsAreFatal) {
  struct Case {
    std::function<void()> op;
    const char* message;
  } cases[] = {
      {[] { make(2, 3, {})->add(make(2, 2, {})); }, "Error: dimensions do not match in matrix addition.\n"},
      {[] { make(2, 3, {})->sub(make(3, 2, {})); }, "Error: dimensions do not match in matrix subtraction.\n"},
      {[] { make(2, 3, {})->mul(make(2, 3, {})); }, "Error: dimensions do not match in matrix multiplication. 2 x 3, 2 x 3\n"},
      {[] { make(2, 2, {})->m(0); },
       "error in function Matrix::m of Matrix at line 71: Error: index non-vector matrix with a single index.\n\n"},
  };
  for (const Case& c : cases) {
    Outcome o = runIsolated(c.op);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
  }
}

TEST(Matrix, SweepFreesOnlyUnpinned) {
  sweepMatrices();
  // Unpinned matrices are made both before and after the pinned one, so the sweep has to unlink
  // around a survivor.
  Matrix* older = new Matrix(1, 1);
  Matrix* pinned = new Matrix(1, 1);
  pinned->pin();
  Matrix* temp = new Matrix(1, 1);
  (void)temp;
  sweepMatrices();
  EXPECT_TRUE(onList(pinned));
  EXPECT_EQ(matrixList, pinned);  // the unpinned ones before and after it are gone
  (void)older;
  Matrix* head = matrixList;
  sweepMatrices();  // everything pinned: unchanged
  EXPECT_EQ(matrixList, head);
  // One unpin undoes the pin, and the next sweep takes the matrix off the list.
  pinned->unpin();
  sweepMatrices();
  EXPECT_FALSE(onList(pinned));
}

}  // namespace
