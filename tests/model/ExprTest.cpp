/*
 * Evaluates constant matrix expressions given as text and checks the result's shape and entries,
 * or the error it ends with. Each case passes evalConst a prelude of comma-separated bindings and
 * an expression that may use them. The bindings stay in the shared constantList afterwards, which
 * the unary plus test relies on.
 */
#include "model/Expr.h"

#include <gtest/gtest.h>

#include <vector>

#include "language/Symbols.h"
#include "support/Support.h"

namespace {

// Entries come out row by row: [A, B] with A = [1, 2; 3, 4] and B = [5; 6] gives 1, 2, 5, 3, 4, 6.
std::vector<double> elems(const Matrix* m) { return std::vector<double>(m->data, m->data + m->rows * m->cols); }

// Indices count from 0 and a fractional one goes to the nearest, so A[0.6] reads element 1. A
// binding keeps the value it had when made: after b = a, a = 5, b is still 1.
TEST(Expr, Values) {
  struct Case {
    const char* prelude;
    const char* expr;
    int rows, cols;
    std::vector<double> data;
  } cases[] = {
      {"", "[1, 2; 3, 4]", 2, 2, {1, 2, 3, 4}},
      {"A = [1, 2; 3, 4], B = [5; 6]", "[A, B]", 2, 3, {1, 2, 5, 3, 4, 6}},
      {"A = [1, 2; 3, 4]", "[A; [7, 8]]", 3, 2, {1, 2, 3, 4, 7, 8}},
      {"", "[7]", 1, 1, {7}},
      {"", "2 * [1, 2]", 1, 2, {2, 4}},
      {"", "[1, 2] * 2", 1, 2, {2, 4}},
      {"", "[2, 4] / 2", 1, 2, {1, 2}},
      {"A = [5, 6, 7]", "A[1]", 1, 1, {6}},
      {"A = [5, 6, 7]", "A[0.6]", 1, 1, {6}},
      {"A = [5; 6; 7]", "A[2]", 1, 1, {7}},
      {"B = [1, 2, 3; 4, 5, 6]", "B[1][2]", 1, 1, {6}},
      {"A = [1, -2]", "-A", 1, 2, {-1, 2}},
      {"a = 1, a = a + 1", "a", 1, 1, {2}},
      {"a = 1, b = a, a = 5", "b", 1, 1, {1}},
  };
  for (const Case& c : cases) {
    Matrix* m = evalConst(c.prelude, c.expr);
    // Stops the test on null, since the checks below dereference m.
    ASSERT_NE(m, nullptr) << c.expr;
    EXPECT_EQ(m->rows, c.rows) << c.expr;
    EXPECT_EQ(m->cols, c.cols) << c.expr;
    EXPECT_EQ(elems(m), c.data) << c.expr;
  }
}

TEST(Expr, UnaryPlusIsTheOperandItself) {
  Matrix* r = evalConst("A = [1, 2]", "+A");
  ASSERT_NE(r, nullptr);
  // Compares pointers, not entries: a copy of A with equal data would fail. evalConst has to run
  // first, as it binds A.
  EXPECT_EQ(r, findBinding(constantList, "A")->value->evaluate(constantList));
}

// The cases also pin evaluation order: with u and v both unbound, u + v names v, so the right
// operand is looked up first. A[2.5] rounds up to 3, one past the last index, while A[-0.3] is
// reported as -1 and not taken as 0.
TEST(Expr, Errors) {
  struct Case {
    const char* prelude;
    const char* expr;
    const char* message;
  } cases[] = {
      {"", "[[1, 2]; [3, 4, 5]]", "Error: dimensions do not match in row expansion.\n"},
      {"", "[[1; 2], [3; 4; 5]]", "Error: dimensions do not match in col expansion.\n"},
      {"", "[1, 2] * [3, 4]", "Error: dimensions do not match in matrix multiplication. 1 x 2, 1 x 2\n"},
      {"", "[1, 2] + [3; 4]", "Error: dimensions do not match in matrix addition.\n"},
      {"", "[1, 2] - [3; 4]", "Error: dimensions do not match in matrix subtraction.\n"},
      {"", "[2, 4] / [1, 2]", "Error: denominator is not a scalar.\n"},
      // The denominator is checked before the numerator is evaluated.
      {"", "nothing / [1, 2]", "Error: denominator is not a scalar.\n"},
      {"", "u + v", "Error: unknown variable v.\n"},
      {"B = [1, 2, 3; 4, 5, 6]", "B[1]",
       "error in function Matrix::m of Matrix at line 71: Error: index non-vector matrix with a single index.\n\n"},
      {"A = [5, 6, 7]", "A[7]", "Error: index 7 is out of range for a 1 x 3 matrix.\n"},
      {"A = [5, 6, 7]", "A[-2]", "Error: index -2 is out of range for a 1 x 3 matrix.\n"},
      {"A = [5, 6, 7]", "A[-0.3]", "Error: index -1 is out of range for a 1 x 3 matrix.\n"},
      {"A = [5, 6, 7]", "A[2.5]", "Error: index 3 is out of range for a 1 x 3 matrix.\n"},
      {"B = [1, 2; 3, 4]", "B[0][2]", "Error: index [0][2] is out of range for a 2 x 2 matrix.\n"},
      {"B = [1, 2; 3, 4]", "B[-2][0]", "Error: index [-2][0] is out of range for a 2 x 2 matrix.\n"},
  };
  for (const Case& c : cases) {
    // An evaluation error ends with exit status 1, so each case runs isolated and the loop can go
    // on.
    Outcome o = runIsolated([&] { evalConst(c.prelude, c.expr); });
    EXPECT_EQ(o.status, 1) << c.expr;
    EXPECT_EQ(messageOnly(o.err), c.message) << c.expr;
  }
}

}  // namespace
