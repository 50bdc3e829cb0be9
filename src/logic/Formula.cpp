#include "logic/Formula.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
  // Derived atoms are passed constants, not this scope, so each atom has one step binding of its
  // own.
  scope = new Binding{param, new ValueExpr(step), constants};

  if (name[0] != '!') {
    // op is already normalised, so four entries suffice: OP_LT gives OP_GE, and the twin's
    // constructor stores a >= b as b <= a. The twin's leading '!' ends the recursion.
    static const int twinCode[] = {OP_NE, OP_EQ, OP_GE, OP_GT};
    Inequality* twin = new Inequality(prefixed('!', name), param, constants, twinCode[op], lhs, rhs, chainHead);
    negation = twin;
    twin->negation = this;
    next = twin;
  }
  // An equality p thus yields six atoms: its twin !p is an OP_NE and adds <!p and >!p, each with a
  // twin. Passing the current next as chain head keeps them all linked.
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
  // Splitting here also turns a negated equality into two strict cases.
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
    // An atom's left is an Inequality, so it must be skipped before leftFormula() casts it.
    if (g->kind == KIND_ATOM || g->kind == KIND_TRUE || g->kind == KIND_FALSE) continue;
    for (const Formula* operand : {g->leftFormula(), g->right})
      if (operand && seen.insert(operand).second) pending.push_back(operand);
  }
  // One node can add two operands: with limit 3, a jump from 3 to 5 still returns 4.
  return std::min(static_cast<long>(seen.size()), limit + 1);
}

void checkFormulaSize(const Formula* spec) {
  if (formulaSize(spec, kMaxFormulaSize) > kMaxFormulaSize)
    fatal("Error: the specification is too large (more than %d operators and atoms, each shared subformula counted "
          "once); split it into several checks.\n",
          kMaxFormulaSize);
}

namespace {

bool same(const Formula* f, const Formula* g) { return f == g || f->compare(g) == 0; }

bool isAtom(const Formula* f) { return f->kind == KIND_ATOM; }

// Whether g is the negation of f: twin atoms, an equality and the strict
// halves of its negated twin, or f's negation normal form of its negation.
bool complementary(Formula* f, Formula* g) {
  for (int turn = 0; turn < 2; ++turn, std::swap(f, g)) {
    if (!isAtom(f)) continue;
    Inequality* a = f->atomOf();
    if (isAtom(g) && a->negation == g->atomOf()) return true;
    Inequality* n = a->negation;
    if (a->op == OP_EQ && n && g->kind == KIND_OR && isAtom(g->leftFormula()) && isAtom(g->right) &&
        g->leftFormula()->atomOf() == n->ltVariant && g->right->atomOf() == n->gtVariant)
      return true;
  }
  return same(g, f->neg());
}

// Whether the operands (of a chain of or) hold an equality and both strict
// halves of its negation.
bool coversEquality(const std::vector<Formula*>& operands) {
  auto has = [&](const Inequality* a) {
    for (const Formula* g : operands)
      if (isAtom(g) && g->atomOf() == a) return true;
    return false;
  };
  for (const Formula* g : operands) {
    if (!isAtom(g) || g->atomOf()->op != OP_EQ) continue;
    const Inequality* n = g->atomOf()->negation;
    if (n && n->ltVariant && has(n->ltVariant) && has(n->gtVariant)) return true;
  }
  return false;
}

// The operands of the chain of `kind` (and or or) at f, left to right.
void operandsOf(Formula* f, int kind, std::vector<Formula*>& out) {
  if (f->kind == kind) {
    operandsOf(f->leftFormula(), kind, out);
    operandsOf(f->right, kind, out);
  } else {
    out.push_back(f);
  }
}

struct Simplifier {
  std::unordered_map<Formula*, Formula*> done;

  Formula* of(Formula* f) {
    auto known = done.find(f);
    if (known != done.end()) return known->second;
    Formula* g = rewrite(f);
    done.emplace(f, g);
    return g;
  }

  // f with its operands l and r (new ones only when they changed).
  static Formula* with(Formula* f, Formula* l, Formula* r) {
    if (l == f->leftFormula() && r == f->right) return f;
    Formula* g = new Formula(f->kind, l, r);
    g->weakNext = f->weakNext;
    return g;
  }

  // A chain of and (or or): the unit is true (false), the zero false
  // (true). Repeated operands, an operand beside its negation (the zero) and
  // an operand absorbed by another (p beside p \/ q in an and) go.
  Formula* chain(Formula* f, Formula* l, Formula* r) {
    const int dual = f->kind == KIND_AND ? KIND_OR : KIND_AND;
    Formula* unit = f->kind == KIND_AND ? formulaTrue : formulaFalse;
    Formula* zero = f->kind == KIND_AND ? formulaFalse : formulaTrue;
    if (l->kind == zero->kind || r->kind == zero->kind) return zero;
    if (l->kind == unit->kind) return r;
    if (r->kind == unit->kind) return l;
    if (complementary(l, r)) return zero;
    std::vector<Formula*> operands;
    operandsOf(l, f->kind, operands);
    operandsOf(r, f->kind, operands);
    if (f->kind == KIND_OR && coversEquality(operands)) return formulaTrue;
    std::vector<bool> dropped(operands.size(), false);
    bool changed = false;
    for (size_t i = 0; i < operands.size(); ++i)
      for (size_t j = 0; j < operands.size(); ++j) {
        if (i == j || dropped[i] || dropped[j]) continue;
        if (complementary(operands[i], operands[j])) return zero;
        // A repeat goes (the later one); so does an operand of the dual kind
        // that has another operand among its own.
        bool absorbed = j > i && same(operands[i], operands[j]);
        if (!absorbed && operands[j]->kind == dual) {
          std::vector<Formula*> inner;
          operandsOf(operands[j], dual, inner);
          for (Formula* g : inner) absorbed = absorbed || same(g, operands[i]);
        }
        if (absorbed) dropped[j] = changed = true;
      }
    if (!changed) return with(f, l, r);
    Formula* g = nullptr;
    for (size_t k = operands.size(); k > 0; --k)
      if (!dropped[k - 1]) g = g ? new Formula(f->kind, operands[k - 1], g) : operands[k - 1];
    return g;
  }

  Formula* rewrite(Formula* f) {
    switch (f->kind) {
      case KIND_AND:
      case KIND_OR:
        return chain(f, of(f->leftFormula()), of(f->right));
      case KIND_NEXT: {
        Formula* l = of(f->leftFormula());
        // On a finite word a next fails at the last step and its dual holds
        // there: only the next of false and the dual's of true are constants.
        if (l->kind == KIND_FALSE && (!finiteWordsOf() || !f->weakNext)) return formulaFalse;
        if (l->kind == KIND_TRUE && (!finiteWordsOf() || f->weakNext)) return formulaTrue;
        return with(f, l, nullptr);
      }
      case KIND_UNTIL:
      case KIND_RELEASE: {
        Formula *l = of(f->leftFormula()), *r = of(f->right);
        if (r->kind == KIND_TRUE || r->kind == KIND_FALSE) return r;  // decided at once
        if (same(l, r)) return r;
        // false U q is q; true R q is q.
        if (l->kind == (f->kind == KIND_UNTIL ? KIND_FALSE : KIND_TRUE)) return r;
        return with(f, l, r);
      }
      default:
        return f;
    }
  }

  static bool finiteWordsOf() { return Formula::finiteWords; }
};

}  // namespace

Formula* simplified(Formula* f) { return Simplifier().of(f); }
