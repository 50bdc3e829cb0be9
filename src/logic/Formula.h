// Formulas of linear temporal logic over named atoms, and the atoms themselves.
//
// A Formula is a node with a kind and up to two operands; formulas are never
// freed and are shared freely. An Inequality is a named linear relation
// between two term lists; each atom has a negated twin (`negation`), and a
// disequality has two strict halves. Formula::neg yields negation normal form:
// no KIND_NOT, and only atoms stored as OP_EQ, OP_LT or OP_LE.
#pragma once

#include "logic/Set.h"

struct Binding;
struct LinearTerm;
struct Matrix;

enum FormulaKind {
  KIND_ATOM = 0,
  KIND_TRUE = 1,
  KIND_FALSE = 2,
  KIND_NOT = 3,
  KIND_AND = 4,
  KIND_OR = 5,
  KIND_NEXT = 6,
  KIND_UNTIL = 7,
  KIND_RELEASE = 8,
};

enum RelationCode { OP_EQ = 0, OP_NE = 1, OP_LT = 2, OP_LE = 3, OP_GT = 4, OP_GE = 5 };

struct Inequality;

struct Formula final : Element {
  int kind;
  Element* left;  // first operand (a Formula), or the Inequality of an atom
  Formula* right;
  // The results of nnf() and neg(), kept so that a shared subformula (as
  // "<->" makes them) is transformed once and stays shared.
  Formula* nnfForm = nullptr;
  Formula* negForm = nullptr;
  // A next that neg() made of a next: on a finite word its dual, which holds
  // at the last step (a written next fails there). Told apart from a written
  // one only under finiteWords, where the two mean different things.
  bool weakNext = false;
  static bool finiteWords;

  Formula(int k, Element* l = nullptr, Formula* r = nullptr) : kind(k), left(l), right(r) {}

  Formula* leftFormula() const { return static_cast<Formula*>(left); }
  Inequality* atomOf() const;  // the atom of a KIND_ATOM formula

  // The formula of an atom: for a disequality the disjunction of its strict
  // halves, otherwise a KIND_ATOM formula on the atom.
  static Formula* atom(Inequality* a);
  // An equivalent formula in negation normal form.
  Formula* nnf();
  // The negation of this formula, in negation normal form.
  Formula* neg();

  // By kind, then atoms by name, then operands.
  int compare(const Element* other) const override;

 private:
  Formula* nnfOf();
  Formula* negOf();
};

// The operators and atoms of f, each distinct subformula (node) counted once
// however often it is shared; counting stops as soon as the count passes
// limit (the result is then limit + 1).
long formulaSize(const Formula* f, long limit);

// Stops with a message when the specification has more than kMaxFormulaSize
// operators and atoms (each shared subformula counted once).
void checkFormulaSize(const Formula* spec);

// An equivalent formula, f in negation normal form, simplified in the
// propositional sense: constants folded (through next, until and release as
// well where the reading of Formula::finiteWords allows), repeated
// operands of a chain of and or or, an operand beside its negation, and
// absorbed operands removed. f itself, shared subformulas and all, when
// nothing simplifies.
Formula* simplified(Formula* f);

// Created before any input is read; every true and false is one of these.
extern Formula* formulaTrue;
extern Formula* formulaFalse;

struct Inequality final : Element {
  char* name;
  int op;  // after construction only OP_EQ, OP_NE, OP_LT or OP_LE
  LinearTerm* lhs;
  LinearTerm* rhs;
  Inequality* negation = nullptr;
  Inequality* ltVariant = nullptr;  // OP_NE only: lhs < rhs
  Inequality* gtVariant = nullptr;  // OP_NE only: rhs < lhs
  Binding* scope = nullptr;         // the step parameter in front of the constants
  Matrix** stepCache = nullptr;     // the atom's row per step, filled during a check
  Inequality* next;                 // link in atomList

  // Builds the atom with all its derived atoms, chained in front of chainHead:
  // OP_GT and OP_GE are stored as OP_LT and OP_LE with the sides exchanged.
  Inequality(char* name, const char* param, Binding* constants, int op, LinearTerm* lhs, LinearTerm* rhs,
             Inequality* chainHead);

  // The step parameter's pinned 1 x 1 matrix, into which a check writes the step.
  Matrix* stepParameter() const;

  // Names compared as unsigned bytes.
  int compare(const Element* other) const override;
};

inline Inequality* Formula::atomOf() const { return static_cast<Inequality*>(left); }

// Head of the chain of all atoms, derived ones included, newest first.
extern Inequality* atomList;
