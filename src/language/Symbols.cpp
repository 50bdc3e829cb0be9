#include "language/Symbols.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/Fatal.h"
#include "base/Limits.h"
#include "logic/Formula.h"
#include "system/System.h"

Binding* constantList = nullptr;

void defineConstant(const char* name, Matrix* value) {
  value->pin();
  constantList = new Binding{name, new ValueExpr(value), constantList};
}

Variable* declareVariable(const char* name, int length, int kind) {
  // The cast turns a negative kind into a huge number, so one comparison guards the array index
  // below.
  if (static_cast<unsigned>(kind) > 2) fatal("Error: invalid attribute %d.\n", kind);
  if (length < 0) fatal("Error: variable '%s' has a negative length.\n", name);
  if (length > kMaxVariableLength)
    fatal("Error: variable '%s' is too long (%d elements; at most %d).\n", name, length, kMaxVariableLength);
  int& total = theSystem.lengthOf(kind);
  // The total so far becomes the offset: inputs of lengths 2 and 3 get offsets 0 and 2, leaving
  // the total at 5.
  Variable* v = new Variable{name, kind, total, length};
  v->next = theSystem.variables[kind];
  theSystem.variables[kind] = v;
  total += length;
  return v;
}

Variable* findVariable(const char* name) {
  for (int kind = KIND_INPUT; kind <= KIND_STATE; ++kind)
    for (Variable* v = theSystem.variables[kind]; v; v = v->next)
      if (std::strcmp(v->name, name) == 0) return v;
  return nullptr;
}

namespace {

// The number of single-character insertions, deletions, substitutions and
// swaps of neighbours that turn a into b.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

Inequality* findAtom(const char* name) {
  for (Inequality* a = atomList; a; a = a->next)
    if (std::strcmp(a->name, name) == 0) return a;
  // A signal gets the hint to define an atom, added after this first line.
  if (findVariable(name)) fatalAbout(FatalKind::SignalAsAtom, name, "Unknown variable %s.", name);
  // The atoms as defined, in order (the list is newest first and holds the
  // derived atoms too, whose names start with '!', '<' or '>'), and the
  // nearest name when it is a slip of a character or two.
  std::vector<std::string> atoms;
  for (Inequality* a = atomList; a; a = a->next)
    if (a->name[0] != '!' && a->name[0] != '<' && a->name[0] != '>') atoms.insert(atoms.begin(), a->name);
  std::string nearest;
  // (a slip: a third of the name's characters at most, and not all of them)
  const size_t length = std::strlen(name);
  size_t best = std::min(std::max<size_t>(1, length / 3), length - 1) + 1;
  for (const std::string& atom : atoms) {
    const size_t d = editDistance(name, atom);
    if (d < best) best = d, nearest = atom;
  }
  std::string list;
  for (size_t i = 0; i < atoms.size() && i < 8; ++i) list += (i ? ", " : "") + atoms[i];
  if (atoms.size() > 8) list += ", ...";
  const std::string known = atoms.empty() ? "the description defines no atom" : "its atoms: " + list;
  // (the first line as it always was, without its line end until now; the
  // statement's line follows from the note)
  fatalAbout(FatalKind::UnknownAtom, name, "Unknown variable %s.\n  %s is not an atom of this description%s (%s)\n", name,
             name, nearest.empty() ? "" : ("; did you mean " + nearest + "?").c_str(), known.c_str());
}
