// The meaning of the statements of a description: the parser's actions that
// build the model (system matrices, horizons, atoms with their term lists,
// the specification formula). Every error they find is fatal.
#pragma once

#include "model/Expr.h"
#include "model/LinearTerm.h"
#include "logic/Formula.h"
#include "system/System.h"

// A number literal: a pinned 1 x 1 matrix in a ValueExpr.
Expr* numberExpr(double value);

// System equations: the target right after "=", the sign before each term,
// and each term (coefficient expression or null for a bare variable).
void beginEquation(const char* target);
void setEquationSign(int sign);
void equationTerm(Expr* coefficient, const char* name);

void setInputHorizon(Expr* value);
void setOutputHorizon(Expr* value);

// Atom sides. A term list's head is its last term.
LinearTerm* signalTerm(const char* name, Expr* index, Expr* time);
LinearTerm* scaledTerm(Expr* coefficient, LinearTerm* term);
LinearTerm* constantTerm(Expr* value);
LinearTerm* appendTerm(LinearTerm* list, LinearTerm* term, int sign);
void defineAtom(char* name, const char* param, int op, LinearTerm* lhs, LinearTerm* rhs);

// a -> b and a <-> b, built from the basic kinds.
Formula* implication(Formula* a, Formula* b);
Formula* equivalence(Formula* a, Formula* b);
