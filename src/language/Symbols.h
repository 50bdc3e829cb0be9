// The symbol tables of a description: constants (a binding list), system
// variables (three lists by kind, kept in the System record) and atoms
// (the atomList chain). Nothing is ever removed; a newer entry shadows an
// older one of the same name.
#pragma once

#include "model/Expr.h"

struct System;
struct Inequality;

// One named value of a binding list. For a constant, value is a ValueExpr on
// its evaluated matrix; an atom's step parameter is a binding of the same kind
// placed in front of the constant list (the atom's scope).
struct Binding {
  const char* name;
  Expr* value;
  Binding* next;  // next older binding
};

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

extern Binding* constantList;

// Pins the matrix and binds it under name in front of constantList.
void defineConstant(const char* name, Matrix* value);
// A new variable of the given kind at the current total of that kind.
Variable* declareVariable(const char* name, int length, int kind);
// Searches inputs, then outputs, then states, newest first; null when absent.
Variable* findVariable(const char* name);
// The first binding of list with this name; null when absent.
Binding* findBinding(Binding* list, const char* name);
// The newest atom of atomList with this name; fatal "Unknown variable %s."
// when there is none: for a signal's name just that (a hint follows), else
// with a line that says it is no atom, the nearest atom's name when the name
// looks like a slip, and the atoms.
Inequality* findAtom(const char* name);
