#include "algebra/Matrix.h"

#include <cstring>

#include "base/Fatal.h"
#include "base/ReportLines.h"

Matrix* matrixList = nullptr;

namespace {
long createdSinceSweep = 0;
long survivorsOfLastSweep = 0;
long createdCellsSinceSweep = 0;
// Cells (of 8 bytes) created after which a sweep runs whatever the count:
// the tableaux of long horizons take megabytes each.
constexpr long kSweepAfterCells = 8L << 20;
}  // namespace

Matrix::Matrix(int r, int c) : rows(r), cols(c), data(new double[static_cast<size_t>(r) * c]()), next(matrixList) {
  matrixList = this;
  ++createdSinceSweep;
  createdCellsSinceSweep += static_cast<long>(r) * c;
}

Matrix* Matrix::identity(int n) {
  Matrix* r = new Matrix(n, n);
  for (int j = 0; j < n; ++j) r->m(j, j) = 1.0;
  return r;
}

Matrix* Matrix::add(const Matrix* b) const {
  if (rows != b->rows || cols != b->cols) fatal("Error: dimensions do not match in matrix addition.\n");
  Matrix* r = new Matrix(rows, cols);
  const long n = static_cast<long>(rows) * cols;
  for (long k = 0; k < n; ++k) r->data[k] = data[k] + b->data[k];
  return r;
}

Matrix* Matrix::sub(const Matrix* b) const {
  if (rows != b->rows || cols != b->cols) fatal("Error: dimensions do not match in matrix subtraction.\n");
  Matrix* r = new Matrix(rows, cols);
  const long n = static_cast<long>(rows) * cols;
  for (long k = 0; k < n; ++k) r->data[k] = data[k] - b->data[k];
  return r;
}

Matrix* Matrix::mul(const Matrix* b) const {
  if (cols == b->rows) {
    // Row by row, streaming through b's rows: each entry is still the sum of
    // its products in order of k, added to 0.0, so the bits are those of the
    // dot products. A zero factor adds only a zero (the entries are finite),
    // so it is skipped: powers of sparse and identity blocks are cheap.
    Matrix* r = new Matrix(rows, b->cols);
    const int n = b->cols;
    for (int i = 0; i < rows; ++i) {
      double* out = r->data + static_cast<long>(i) * n;
      for (int j = 0; j < n; ++j) out[j] = 0.0;
      for (int k = 0; k < cols; ++k) {
        const double a = m(i, k);
        if (a == 0.0) continue;
        const double* in = b->data + static_cast<long>(k) * n;
        for (int j = 0; j < n; ++j) out[j] += a * in[j];
      }
    }
    return r;
  }
  if (rows == 1 && cols == 1) return b->scale(data[0]);
  if (b->rows == 1 && b->cols == 1) return scale(b->data[0]);
  fatal("Error: dimensions do not match in matrix multiplication. %d x %d, %d x %d\n", rows, cols, b->rows, b->cols);
}

Matrix* Matrix::scale(double x) const {
  Matrix* r = new Matrix(rows, cols);
  const long n = static_cast<long>(rows) * cols;
  for (long k = 0; k < n; ++k) r->data[k] = x * data[k];
  return r;
}

Matrix* Matrix::div(double x) const {
  Matrix* r = new Matrix(rows, cols);
  const long n = static_cast<long>(rows) * cols;
  for (long k = 0; k < n; ++k) r->data[k] = data[k] / x;
  return r;
}

double Matrix::m(int i) const {
  if (!isVector()) fatalAt("Matrix::m", "Matrix", reportLine::kMatrixIndex, "Error: index non-vector matrix with a single index.\n");
  return data[i];
}

Matrix* Matrix::sweep(Matrix* head) {
  Matrix* first = nullptr;
  Matrix** link = &first;
  while (head) {
    Matrix* following = head->next;
    if (head->refCount == 0) {
      delete head;
    } else {
      *link = head;
      link = &head->next;
    }
    head = following;
  }
  *link = nullptr;
  return first;
}

void sweepMatrices() {
  matrixList = Matrix::sweep(matrixList);
  createdSinceSweep = 0;
  createdCellsSinceSweep = 0;
  survivorsOfLastSweep = 0;
  for (Matrix* m = matrixList; m; m = m->next) ++survivorsOfLastSweep;
}

void sweepMatricesIfWorthwhile() {
  if ((createdSinceSweep >= 4096 && createdSinceSweep >= survivorsOfLastSweep) ||
      createdCellsSinceSweep >= kSweepAfterCells)
    sweepMatrices();
}
