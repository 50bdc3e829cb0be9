// The linear system x(k+1) = A x(k) + B u(k), y(k) = C x(k) + D u(k): the one
// System record with its matrices, variable lists and totals, and the two
// operations that fill the matrices from the system equations.
#pragma once

#include "algebra/Matrix.h"
#include "model/Variable.h"

struct System {
  Matrix* A = nullptr;  // n x n
  Matrix* B = nullptr;  // n x m
  Matrix* C = nullptr;  // p x n
  Matrix* D = nullptr;  // p x m
  Variable* variables[3] = {nullptr, nullptr, nullptr};  // by kind, newest first
  int inputLength = 0;   // m
  int outputLength = 0;  // p
  int stateLength = 0;   // n

  // Scratch of the equation being read, set before every setSystemBlock.
  Variable* equationLhs = nullptr;
  Variable* equationRhs = nullptr;
  int equationSign = 1;
  Matrix* equationCoef = nullptr;  // null means identity

  int& lengthOf(int kind) { return kind == KIND_INPUT ? inputLength : kind == KIND_OUTPUT ? outputLength : stateLength; }
};

extern System theSystem;

// Creates the zero, pinned A, B, C, D from the final totals.
void allocSystemMatrices();
// Writes the block of the current equation term (the scratch fields) into the
// system matrix chosen by the kinds of the two variables.
void setSystemBlock();
