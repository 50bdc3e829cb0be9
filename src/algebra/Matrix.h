// Matrix: the dense row-major matrix of doubles that every expression, system
// matrix and constraint row is made of (a scalar is 1 x 1).
//
// Memory discipline: every matrix is pushed onto the global matrixList at
// creation with refCount 0. Long-lived holders raise refCount (pin) and lower
// it when they let go; Matrix::sweep frees every matrix whose count is 0.
// Operations never change their operands and return new matrices, so results
// can be shared freely. Nothing but the sweep frees a matrix.
#pragma once

struct Matrix final {
  int rows;
  int cols;
  double* data;  // rows*cols doubles, element (i, j) at i*cols + j, zero at creation
  int refCount = 0;
  Matrix* next;  // link in matrixList, newest first

  // A rows x cols zero matrix, entered at the head of matrixList.
  Matrix(int rows, int cols);

  static Matrix* identity(int n);

  // Shape errors are fatal and are detected before any result is created.
  Matrix* add(const Matrix* b) const;
  Matrix* sub(const Matrix* b) const;
  // The matrix product when the inner dimensions agree; otherwise a 1 x 1
  // operand on either side acts as a scalar.
  Matrix* mul(const Matrix* b) const;
  Matrix* scale(double x) const;
  Matrix* div(double x) const;

  bool isVector() const { return rows == 1 || cols == 1; }
  // Element i counted along a vector; a located fatal error on a non-vector.
  double m(int i) const;
  // Element (i, j); no range check.
  double& m(int i, int j) { return data[static_cast<long>(i) * cols + j]; }
  double m(int i, int j) const { return data[static_cast<long>(i) * cols + j]; }

  void pin() { ++refCount; }
  void unpin() { --refCount; }

  // Frees every matrix of the list whose refCount is 0; survivors keep their
  // order. Returns the new head, which the caller stores into matrixList.
  static Matrix* sweep(Matrix* head);

  ~Matrix() { delete[] data; }
};

extern Matrix* matrixList;

// Runs Matrix::sweep over matrixList.
void sweepMatrices();
// Runs the sweep only once as many matrices have been created since the last
// one as survived it (at least 4096), which keeps its cost proportional to
// the matrices created while bounding what waits to be freed, or once the
// matrices created since hold 64 MiB.
void sweepMatricesIfWorthwhile();
