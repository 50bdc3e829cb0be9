#include "logic/Formula.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "algebra/Matrix.h"
#include "base/Fatal.h"
#include "base/Limits.h"
#include "base/ReportLines.h"
#include "model/Expr.h"

bool Formula::finiteWords = false;
Formula* formulaTrue = new Formula(KIND_TRUE);
Formula* formulaFalse = new Formula(KIND_FALSE);
Inequality* atomList = nullptr;

namespace {

// prefix followed by name, in a new string.
char* prefixed(char prefix, const char* name) {
  size_t n = std::strlen(name);
  char* s = new char[n + 2];
  s[0] = prefix;
  std::memcpy(s + 1, name, n + 1);
  return s;
}

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

}  // namespace

Inequality::Inequality(char* n, const char* param, Binding* constants, int code, LinearTerm* l, LinearTerm* r,
                       Inequality* chainHead)
    : name(n), op(code), lhs(l), rhs(r), next(chainHead) {
  if (code == OP_GT) {
    op = OP_LT;
    lhs = r;
    rhs = l;
  } else if (code == OP_GE) {
    op = OP_LE;
    lhs = r;
    rhs = l;
  }

  Matrix* step = new Matrix(1, 1);
  step->pin();
  scope = new Binding{param, new ValueExpr(step), constants};

  if (name[0] != '!') {
    static const int twinCode[] = {OP_NE, OP_EQ, OP_GE, OP_GT};
    Inequality* twin = new Inequality(prefixed('!', name), param, constants, twinCode[op], lhs, rhs, chainHead);
    negation = twin;
    twin->negation = this;
    next = twin;
  }
  if (op == OP_NE) {
    ltVariant = new Inequality(prefixed('<', name), param, constants, OP_LT, lhs, rhs, next);
    next = ltVariant;
    gtVariant = new Inequality(prefixed('>', name), param, constants, OP_GT, lhs, rhs, next);
    next = gtVariant;
  }
}

Matrix* Inequality::stepParameter() const { return static_cast<ValueExpr*>(scope->value)->matrix; }

int Inequality::compare(const Element* other) const {
  return sign(std::strcmp(name, static_cast<const Inequality*>(other)->name));
}

Formula* Formula::atom(Inequality* a) {
  if (a->op == OP_NE)
    return new Formula(KIND_OR, new Formula(KIND_ATOM, a->ltVariant), new Formula(KIND_ATOM, a->gtVariant));
  return new Formula(KIND_ATOM, a);
}

Formula* Formula::nnf() {
  if (!nnfForm) nnfForm = nnfOf();
  return nnfForm;
}

Formula* Formula::neg() {
  if (!negForm) negForm = negOf();
  return negForm;
}

Formula* Formula::nnfOf() {
  switch (kind) {
    case KIND_ATOM:
      return atom(atomOf());
    case KIND_TRUE:
    case KIND_FALSE:
      return this;
    case KIND_NOT:
      return leftFormula()->neg();
    case KIND_AND:
    case KIND_OR:
    case KIND_UNTIL:
    case KIND_RELEASE:
      return new Formula(kind, leftFormula()->nnf(), right->nnf());
    case KIND_NEXT: {
      Formula* next = new Formula(KIND_NEXT, leftFormula()->nnf());
      next->weakNext = weakNext;
      return next;
    }
  }
  fatalAt("Formula::nnf", "Formula", reportLine::kFormulaNnf, "unexpected");
}

Formula* Formula::negOf() {
  switch (kind) {
    case KIND_ATOM:
      return atom(atomOf()->negation);
    case KIND_TRUE:
      return formulaFalse;
    case KIND_FALSE:
      return formulaTrue;
    case KIND_NOT:
      return leftFormula()->nnf();
    case KIND_AND:
      return new Formula(KIND_OR, leftFormula()->neg(), right->neg());
    case KIND_OR:
      return new Formula(KIND_AND, leftFormula()->neg(), right->neg());
    case KIND_NEXT: {
      Formula* weak = new Formula(KIND_NEXT, leftFormula()->neg());
      weak->weakNext = !weakNext;
      return weak;
    }
    case KIND_UNTIL:
      return new Formula(KIND_RELEASE, leftFormula()->neg(), right->neg());
    case KIND_RELEASE:
      return new Formula(KIND_UNTIL, leftFormula()->neg(), right->neg());
  }
  fatalAt("Formula::neg", "Formula", reportLine::kFormulaNeg, "unexpected");
}

int Formula::compare(const Element* other) const {
  const Formula* g = static_cast<const Formula*>(other);
  if (!g) return 1;
  if (g == this) return 0;  // shared subformulas compare at once
  if (kind != g->kind) return kind > g->kind ? 1 : -1;
  if (kind == KIND_ATOM) return atomOf()->compare(g->atomOf());
  if (kind == KIND_NEXT && finiteWords && weakNext != g->weakNext) return weakNext ? 1 : -1;
  if (!left) return g->left ? -1 : 0;
  int c = left->compare(g->left);
  if (c != 0) return c;
  if (!right) return g->right ? -1 : 0;
  return right->compare(g->right);
}

long formulaSize(const Formula* f, long limit) {
  std::unordered_set<const Formula*> seen{f};
  std::vector<const Formula*> pending{f};
  while (!pending.empty() && static_cast<long>(seen.size()) <= limit) {
    const Formula* g = pending.back();
    pending.pop_back();
    if (g->kind == KIND_ATOM || g->kind == KIND_TRUE || g->kind == KIND_FALSE) continue;
    for (const Formula* operand : {g->leftFormula(), g->right})
      if (operand && seen.insert(operand).second) pending.push_back(operand);
  }
  return std::min(static_cast<long>(seen.size()), limit + 1);
}

void checkFormulaSize(const Formula* spec) {
  if (formulaSize(spec, kMaxFormulaSize) > kMaxFormulaSize)
    fatal("Error: the specification is too large (more than %d operators and atoms, each shared subformula counted "
          "once); split it into several checks.\n",
          kMaxFormulaSize);
}
