/*
 * Adds constants and variables at the front of linked lists, so a search from the head meets the
 * newest entry of a name first. Variables sit in theSystem, one list and one running length for
 * each kind.
 */
#include "language/Symbols.h"

#include <cstring>

#include "driver/Fatal.h"
#include "driver/Limits.h"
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

Binding* findBinding(Binding* list, const char* name) {
  for (Binding* b = list; b; b = b->next)
    if (std::strcmp(b->name, name) == 0) return b;
  return nullptr;
}

Inequality* findAtom(const char* name) {
  for (Inequality* a = atomList; a; a = a->next)
    if (std::strcmp(a->name, name) == 0) return a;
  // noteStatement matches this exact wording to give its hint about signals.
  fatal("Unknown variable %s.", name);
}
