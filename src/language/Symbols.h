// The symbol tables of a description: constants (a binding list), system
// variables (three lists by kind, kept in the System record) and atoms
// (the atomList chain). Nothing is ever removed; a newer entry shadows an
// older one of the same name.
#pragma once

#include "model/Expr.h"
#include "model/Variable.h"

struct System;
struct Inequality;

extern Binding* constantList;

// Pins the matrix and binds it under name in front of constantList.
void defineConstant(const char* name, Matrix* value);
// A new variable of the given kind at the current total of that kind.
Variable* declareVariable(const char* name, int length, int kind);
// Searches inputs, then outputs, then states, newest first; null when absent.
Variable* findVariable(const char* name);
// The newest atom of atomList with this name; fatal "Unknown variable %s."
// when there is none: for a signal's name just that (a hint follows), else
// with a line that says it is no atom, the nearest atom's name when the name
// looks like a slip, and the atoms.
Inequality* findAtom(const char* name);
