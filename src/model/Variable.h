// A variable of the system: an input, output or state vector of a
// description, placed within the concatenation of its kind.
#pragma once

#include "algebra/Matrix.h"

enum VariableKind { KIND_INPUT = 0, KIND_OUTPUT = 1, KIND_STATE = 2 };

struct Variable {
  const char* name;
  int kind;    // VariableKind
  int offset;  // first element within the concatenation of its kind
  int length;
  int maxStep = 0;             // largest step with a row of its own
  Matrix*** rowCache = nullptr;  // [element][step] rows, filled lazily
  Variable* next = nullptr;    // next older variable of the same kind
};
