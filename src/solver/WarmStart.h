// Warm starts of the host feasibility solver. The questions of a path search
// are nested: a step's question holds the rows of its asked ancestor's
// question and a few more (the steps in between and its own atoms). The
// ancestor's final phase-one tableau, when it was answered feasible, is a
// near-answer: every one of its rows holds there. A question that extends
// it starts from that basis: the ancestor's rows keep their status, each new
// row is written in the ancestor's basis (its basic columns eliminated, the
// cost of one row update per basic unknown) and enters with its slack basic,
// or with an artificial where its value there is negative; a phase one on
// those artificials alone (the ancestor's basic ones at zero included)
// repairs only the new rows. The pivoting rules are the host's
// (simplexIterate: the most negative entry, Bland's rule after
// phaseOne::kBlandAfterPivots) and the answer is read by the same
// tolerances as a question laid out from scratch.
//
// The ancestor's column scales stay: a new row is divided by the ancestor's
// column scales and then by the power of two of its largest coefficient, as
// every row of a layout from scratch ends. The answers need not be those of
// a layout from scratch bit for bit (a different basis reaches a different
// vertex); what the search does with them does not rest on that: an
// infeasible answer removes nothing until its refutation is confirmed
// exactly, a feasible one removes nothing at all.
//
// Layout: (R + 1) x cols doubles, row-major, the objective row last; column
// 0 the right-hand sides, columns 1 .. 2n the unknowns' negative and
// positive parts (as solver/Tableau.h), then one slack column per
// inequality, then the artificial columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "solver/FeasibilityAnswer.h"

struct QuestionRows;

// The final phase-one tableau of a question answered feasible, kept so that
// a question that extends it starts from it.
struct WarmTableau {
  int varCount = 0;         // n
  int rowCount = 0;         // R, the constraint rows
  int cols = 0;             // 2n + 1 + slackCount + artificialCount
  int slackCount = 0;       // slack columns, from 2n + 1 on
  int artificialCount = 0;  // artificial columns, after the slacks
  std::vector<double> matrix;       // (R + 1) x cols, the objective row last
  std::vector<int> basis;           // the basic column of each constraint row
  std::vector<double> columnScale;  // the tableau's unknowns are columnScale[k] z_k
  double questionScale = 1.0;       // the largest right-hand side as laid out
  // The question's rows and relations in the order they were added
  // (QuestionRows order): a question extends this one when these come first.
  std::vector<const double*> rows;
  std::vector<int32_t> ops;
  // Warm solves since the last layout from scratch (0 for one laid out so).
  int generation = 0;

  std::size_t bytes() const {
    return matrix.size() * sizeof(double) + basis.size() * sizeof(int) + rows.size() * (sizeof(double*) + sizeof(int32_t));
  }
};

// Phase one of the question laid out from scratch, newest constraint first,
// by layOutPhaseOne and simplexIterate as Tableau lays it out and solves it
// first (the device's first try too). An answer the ordinary rules leave
// undecided is returned so (the caller decides it as before). With kept, a
// feasible answer's final tableau is kept there.
FeasibilityAnswer solveLaidOut(const QuestionRows& question, WarmTableau* kept);

// Whether the question's first rows are exactly the ancestor's (the same
// rows, in the same order, under the same relations) and it has no fewer.
bool extendsQuestion(const WarmTableau& ancestor, const QuestionRows& question);

// Phase one of the question from the ancestor's final basis (see above); the
// question must extend the ancestor (extendsQuestion). Undecided when the
// phase one ends unbounded or on a negative basic value (the caller then
// decides the question from scratch). With kept, a feasible answer's final
// tableau is kept there, one generation after the ancestor's.
FeasibilityAnswer solveFromAncestor(const WarmTableau& ancestor, const QuestionRows& question, WarmTableau* kept);

// The final tableaux kept along the search's current paths: at most a byte
// budget of them, the least recently used dropped first. Keys are the
// caller's (a path step); a dropped key is handed to release.
class WarmTableauCache {
 public:
  using Release = void (*)(void* key);
  WarmTableauCache(std::size_t budgetBytes, Release release) : budget(budgetBytes), release(release) {}
  WarmTableauCache(const WarmTableauCache&) = delete;
  WarmTableauCache& operator=(const WarmTableauCache&) = delete;

  // The tableau kept for key (now the most recently used), or null.
  const WarmTableau* find(void* key);
  // Keeps the tableau for key (which must have none) and drops the least
  // recently used ones while the budget is exceeded; a tableau larger than
  // the budget is not kept and its key is handed back to release at once.
  void insert(void* key, WarmTableau&& tableau);
  // Drops every tableau, each key handed to release when withRelease.
  void clear(bool withRelease = true);
  std::size_t bytes() const { return used; }
  std::size_t size() const { return byKey.size(); }

 private:
  struct Entry {
    void* key;
    WarmTableau tableau;
  };
  std::size_t budget;
  Release release;
  std::size_t used = 0;
  std::list<Entry> recent;  // most recently used first
  std::unordered_map<void*, std::list<Entry>::iterator> byKey;
};
