#include "search/PathIndex.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algebra/Matrix.h"
#include "search/CertificateLog.h"
#include "search/Checker.h"
#include "search/Confirmation.h"
#include "search/Relaxation.h"
#include "base/TestSwitches.h"
#include "solver/Tableau.h"
#include "model/Expr.h"
#include "model/LinearTerm.h"
#include "system/Horizon.h"
#include "system/Unrolling.h"

namespace {

// Steps of a held node and depth compared against a new one for inclusion
// (the most recent ones); equal prefixes are found through a hash whatever
// their number.
constexpr size_t kCompareRecent = 8;
// Host solves spent on learning by deletion filtering: at most this many
// plus a multiple of the questions asked, so learning never costs much more
// than it saves.
constexpr long kLearningSolvesBase = 2000;
constexpr long kLearningSolvesPerQuestion = 2;
// Deletion filtering pays only through the prefixes its conflicts prune: a
// check spends this many solves on it to find out, then at most this many
// per prefix pruned so far (each pruned prefix saves a question and its
// continuations). Past that, conflicts are read off the questions' own
// certificates, at no solve (less general: not irreducible).
constexpr long kFilteringProbeSolves = 64;
constexpr long kFilteringSolvesPerPrune = 8;
// Constraints kept in learned conflicts, all together.
constexpr long kMaxConflictPairs = 1 << 22;
// Closings that fail for want of a margin before their conflicts are learned.
constexpr long kMarginFailuresBeforeLearning = 16;
// Slots of the table that finds a held step by its signature (one step a
// slot, the latest; a bounded cache, 4 MiB).
constexpr size_t kSignatureSlots = size_t{1} << 18;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

// The distinct atom sets that steps require, as sorted atom numbers and bits.
struct AtomSets {
  std::unordered_map<const Inequality*, int> atomNumber;
  std::vector<Inequality*> atoms;
  struct Entry {
    std::vector<int> atoms;
    std::vector<uint64_t> bits;
  };
  std::vector<Entry> sets;
  std::map<std::vector<int>, int> byAtoms;
  std::unordered_map<const void*, int> bySource;  // a Node or a loop constraint Set

  int number(Inequality* a) {
    auto [at, added] = atomNumber.emplace(a, static_cast<int>(atoms.size()));
    if (added) atoms.push_back(a);
    return at->second;
  }

  int intern(std::vector<int> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    auto [at, added] = byAtoms.emplace(list, static_cast<int>(sets.size()));
    if (added) {
      Entry e{list, {}};
      for (int a : list) {
        if (e.bits.size() <= static_cast<size_t>(a / 64)) e.bits.resize(a / 64 + 1, 0);
        e.bits[a / 64] |= uint64_t{1} << (a % 64);
      }
      sets.push_back(std::move(e));
    }
    return at->second;
  }

  int of(const PathStep* s) {
    const bool closing = s->loopSet != nullptr;
    const void* source = closing ? static_cast<const void*>(s->loopSet) : static_cast<const void*>(s->node);
    auto known = bySource.find(source);
    if (known != bySource.end()) return known->second;
    std::vector<int> list;
    if (closing)
      for (Inequality* a : items<Inequality>(s->loopSet)) list.push_back(number(a));
    else
      for (int k = 0; k < s->node->atomCount; ++k) list.push_back(number(s->node->atoms[k]));
    const int id = intern(std::move(list));
    bySource.emplace(source, id);
    return id;
  }

  bool includes(int big, int small) const {
    if (big == small) return true;
    const std::vector<uint64_t>&b = sets[big].bits, &s = sets[small].bits;
    if (s.size() > b.size()) {
      for (size_t w = b.size(); w < s.size(); ++w)
        if (s[w]) return false;
    }
    for (size_t w = 0; w < std::min(b.size(), s.size()); ++w)
      if ((s[w] & ~b[w]) != 0) return false;
    return true;
  }
  bool has(int set, int atom) const {
    const std::vector<uint64_t>& b = sets[set].bits;
    return static_cast<size_t>(atom / 64) < b.size() && (b[atom / 64] >> (atom % 64) & 1) != 0;
  }
};

struct Conflict {
  std::vector<std::pair<int, int>> pairs;  // (atom number, step)
  int lastStep = 0;  // the latest step of its pairs
};

// Steps found by their signature: one step a slot (the latest), a bounded
// cache. Its pages are zero-filled by the system when first touched, so a
// short check that touches a few slots does not pay for all 4 MiB.
class SignatureTable {
 public:
  struct Slot {
    uint64_t key = 0;
    PathStep* step = nullptr;
  };
  SignatureTable() = default;
  SignatureTable(const SignatureTable&) = delete;
  SignatureTable& operator=(const SignatureTable&) = delete;
  ~SignatureTable() {
    if (slots_) munmap(slots_, kBytes);
  }
  Slot& at(uint64_t signature) {
    if (!slots_) {
      void* block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) throw std::bad_alloc();
      slots_ = static_cast<Slot*>(block);
    }
    return slots_[signature % kSignatureSlots];
  }

 private:
  static constexpr size_t kBytes = kSignatureSlots * sizeof(Slot);
  Slot* slots_ = nullptr;
};

struct Index {
  AtomSets sets;
  struct Place {
    std::vector<PathStep*> steps;
    PathStep* lightest = nullptr;  // a held step requiring the fewest atoms
  };
  std::unordered_map<uint64_t, Place> held;  // by node and depth
  using Slot = SignatureTable::Slot;
  SignatureTable bySignature;  // by node, depth and per-step atom sets
  std::vector<Conflict> conflicts;
  std::unordered_map<uint64_t, std::vector<int>> conflictsByLast;  // by (step, atom) of their last step
  std::unordered_map<int, std::vector<int>> shiftingByLast;        // shifting ones by the atom of their last step
  std::unordered_map<int, bool> atomShifts;                        // by atom number, once asked
  long conflictPairs = 0;
  long questions = 0;
  long filteringSolves = 0;  // of learningSolves, those of deletion filtering
  // The step whose whole question was last tried for an exact refutation
  // while learning from it, and failed: not tried again at once.
  const PathStep* unconfirmedWhole = nullptr;
  long marginFailures = 0;  // closings whose strict rows admitted no margin
  PathReductionCounts counts;
};

// Never destroyed: a run that ends with a message need not free it.
Index& paths = *new Index();

uint64_t placeKey(const PathStep* s) {
  // Closings have no continuations: any two at H compare, whatever node.
  const void* node = s->loopSet ? nullptr : s->node;
  return mix(reinterpret_cast<uintptr_t>(node), static_cast<uint64_t>(s->depth + 1));
}

uint64_t lastKey(int step, int atom) { return (static_cast<uint64_t>(step) << 32) | static_cast<uint32_t>(atom); }

// Whether every step of a requires the atoms that the same step of b does
// (a and b at one depth).
bool requiresAllOf(const PathStep* a, const PathStep* b) {
  for (; a != b; a = a->parent, b = b->parent)
    if (!paths.sets.includes(a->atomSet, b->atomSet)) return false;
  return true;
}

// The steps of s's prefix by depth (0 .. s->depth).
std::vector<const PathStep*> stepsOf(const PathStep* s) {
  std::vector<const PathStep*> steps(static_cast<size_t>(s->depth + 1));
  for (; s && s->depth >= 0; s = s->parent) steps[static_cast<size_t>(s->depth)] = s;
  return steps;
}

// Whether c, moved by `later` steps, lies in the prefix of steps.
bool holds(const Conflict& c, const std::vector<const PathStep*>& steps, int later = 0) {
  for (const auto& [atom, step] : c.pairs)
    if (step + later >= static_cast<int>(steps.size()) ||
        !paths.sets.has(steps[static_cast<size_t>(step + later)]->atomSet, atom))
      return false;
  return true;
}

// Whether the atom's row at step k + d is its row at step k moved d steps
// later, for all steps: every term reads its variable at the step plus the
// same offset, 0 or more, at every step (a time fixed, or before step 0, does
// not move). The system is time-invariant, x(0) is free unless an atom fixes
// it, inputs after U are held and the run rests from H on: when U <= H, a
// solution of constraints on such atoms moved d steps later, read from step d
// on, solves the constraints where they were. So constraints that have no
// solution where they were have none moved later either.
bool shiftsWithTheStep(int atomNumber) {
  auto known = paths.atomShifts.find(atomNumber);
  if (known != paths.atomShifts.end()) return known->second;
  Inequality* a = paths.sets.atoms[static_cast<size_t>(atomNumber)];
  const int H = theHorizon.outputHorizon;
  bool shifts = theHorizon.inputHorizon <= H;
  for (LinearTerm* side : {a->lhs, a->rhs})
    for (LinearTerm* t = side; t && shifts; t = t->next) {
      if (!t->variable) continue;
      int offset = 0;
      for (int k = 0; k <= H + 1 && shifts; ++k) {
        a->stepParameter()->data[0] = k;
        const int step = stepOf(firstElement(t->time->evaluate(a->scope)));
        if (k == 0) offset = step;
        shifts = step == k + offset;
      }
    }
  paths.atomShifts.emplace(atomNumber, shifts);
  return shifts;
}

// Whether a conflict numbered from `since` on, whose last step is one of
// depths first .. s->depth, lies in s's prefix.
bool holdsConflict(const PathStep* s, int first, size_t since) {
  if (paths.conflicts.size() <= since) return false;
  std::vector<const PathStep*> steps = stepsOf(s);
  for (int j = first; j <= s->depth; ++j)
    for (int atom : paths.sets.sets[steps[static_cast<size_t>(j)]->atomSet].atoms) {
      auto found = paths.conflictsByLast.find(lastKey(j, atom));
      if (found == paths.conflictsByLast.end()) continue;
      const std::vector<int>& ids = found->second;
      for (auto id = ids.rbegin(); id != ids.rend() && static_cast<size_t>(*id) >= since; ++id)
        if (holds(paths.conflicts[static_cast<size_t>(*id)], steps)) return true;
    }
  if (paths.shiftingByLast.empty()) return false;
  for (int j = first; j <= s->depth; ++j)
    for (int atom : paths.sets.sets[steps[static_cast<size_t>(j)]->atomSet].atoms) {
      auto found = paths.shiftingByLast.find(atom);
      if (found == paths.shiftingByLast.end()) continue;
      const std::vector<int>& ids = found->second;
      for (auto id = ids.rbegin(); id != ids.rend() && static_cast<size_t>(*id) >= since; ++id) {
        const Conflict& c = paths.conflicts[static_cast<size_t>(*id)];
        if (c.lastStep <= j && holds(c, steps, j - c.lastStep)) return true;
      }
    }
  return false;
}

// Closure-infeasible on the host (an undecided answer counts as feasible);
// with strict, infeasible with a margin: no solution holds the strict rows
// with the margin a closing's counterexample needs (the closure may hold).
// A superset of constraints has no greater margin, so a strict conflict
// rules out every closing that holds it as the closing's own test would.
bool infeasibleOnHost(const std::vector<AtomAtStep>& atoms, bool strict) {
  Tableau t(decisionLength());
  t.addStationary();
  for (const auto& [atom, step] : atoms) t.addRow(atom, step);
  bool result = false;
  if (strict) {
    double margin = 0.0;
    const FeasibilityAnswer answer = theChecker.maximalMargin(t, &margin);
    theChecker.pivots += answer.pivots;
    result = answer.kind == FeasibilityAnswer::INFEASIBLE ||
             (answer.feasible() && !(margin > phaseOne::kOptimumTolerance));
  } else {
    const FeasibilityAnswer answer = t.decide();
    theChecker.pivots += answer.pivots;
    result = answer.kind == FeasibilityAnswer::INFEASIBLE;
  }
  t.release();
  // Filtering asks many questions in a row: their tableaux go at once.
  sweepMatrices();
  return result;
}

// The same for interned atoms at their steps, counted as learning.
bool infeasibleOnHost(const std::vector<std::pair<int, int>>& pairs, bool strict) {
  ++paths.counts.learningSolves;
  ++paths.filteringSolves;
  std::vector<AtomAtStep> atoms;
  for (const auto& [atom, step] : pairs) atoms.push_back({paths.sets.atoms[static_cast<size_t>(atom)], step});
  return infeasibleOnHost(atoms, strict);
}

}  // namespace

bool pathReductionsEnabled() { return testSwitches().pathReductions; }

bool admitPathStep(PathStep* s) {
  if (!pathReductionsEnabled()) return true;
  s->atomSet = paths.sets.of(s);
  s->signature = mix(s->parent ? s->parent->signature : 0, static_cast<uint64_t>(s->atomSet));
  s->weight = (s->parent ? s->parent->weight : 0) + static_cast<int>(paths.sets.sets[s->atomSet].atoms.size());
  s->conflictsSeen = paths.conflicts.size();
  if (s->depth < 0) return true;
  if (holdsConflict(s, s->depth, 0)) {
    ++paths.counts.pruned;
    return false;
  }
  const uint64_t place = placeKey(s), signed_ = mix(place, s->signature);
  Index::Slot& same = paths.bySignature.at(signed_);
  if (same.step && same.key == signed_ && requiresAllOf(s, same.step)) {
    ++paths.counts.subsumed;
    return false;
  }
  Index::Place& at = paths.held[place];
  std::vector<PathStep*>& here = at.steps;
  if (at.lightest && at.lightest->weight <= s->weight && requiresAllOf(s, at.lightest)) {
    ++paths.counts.subsumed;
    return false;
  }
  for (size_t k = here.size(); k > 0 && here.size() - k < kCompareRecent; --k)
    if (here[k - 1]->weight <= s->weight && requiresAllOf(s, here[k - 1])) {
      ++paths.counts.subsumed;
      return false;
    }
  // Held steps that require all that s does and more are s's to explore.
  for (size_t k = here.size(); k > 0 && here.size() - k < kCompareRecent;) {
    PathStep* other = here[k - 1];
    if (other->weight >= s->weight && requiresAllOf(other, s)) {
      other->subsumed = true;
      ++paths.counts.subsumed;
      // Out of the index; the last held step takes its place.
      here[k - 1] = here.back();
      here[k - 1]->indexSlot = static_cast<int>(k - 1);
      here.pop_back();
      Index::Slot& slot = paths.bySignature.at(mix(place, other->signature));
      if (slot.step == other) slot = {};
      if (at.lightest == other) at.lightest = nullptr;
      other->indexSlot = -1;
      k = std::min(k, here.size());
      continue;
    }
    --k;
  }
  s->indexSlot = static_cast<int>(here.size());
  here.push_back(s);
  if (!at.lightest || s->weight < at.lightest->weight) at.lightest = s;
  if (same.step == nullptr) same = {signed_, s};
  return true;
}

bool pathStepSubsumed(const PathStep* s) {
  for (; s; s = s->parent)
    if (s->subsumed) return true;
  return false;
}

bool pathStepWorthAsking(PathStep* s) {
  if (!pathReductionsEnabled()) return true;
  if (pathStepSubsumed(s) || relaxationRulesOut(s)) return false;
  if (holdsConflict(s, 0, s->conflictsSeen)) {
    ++paths.counts.pruned;
    return false;
  }
  s->conflictsSeen = paths.conflicts.size();
  ++paths.questions;
  return true;
}

namespace {

// Files a conflict whose infeasibility (with strict: of its strict rows as
// strict) is proved exactly.
void addConflict(std::vector<std::pair<int, int>> pairs, bool strict) {
  auto last = std::max_element(pairs.begin(), pairs.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  // A conflict of the closures over atoms that move with the step holds at
  // every later place too: its exact refutation is one of the moved set's
  // (a strict conflict is kept where it was found).
  bool shifts = !strict;
  for (const auto& pair : pairs) shifts = shifts && shiftsWithTheStep(pair.first);
  const int id = static_cast<int>(paths.conflicts.size()), lastStep = last->second;
  if (shifts)
    paths.shiftingByLast[last->first].push_back(id);
  else
    paths.conflictsByLast[lastKey(last->second, last->first)].push_back(id);
  paths.conflictPairs += static_cast<long>(pairs.size());
  paths.conflicts.push_back({std::move(pairs), lastStep});
  ++paths.counts.conflictsLearned;
}

// The whole question of s (a prefix, not a closing) refuted exactly, and the
// conflict read off the certificate: the atoms its multipliers take part
// with. Those multipliers, 0 on every other row, certify the part alone, so
// the conflict is proved by the same check that drops the question, without
// a solve of its own. False when the question is not refuted exactly.
bool learnFromCertificate(PathStep* s) {
  const std::vector<AtomAtStep> atoms = questionAtoms(s);
  const bool logging = certificateLogging();
  if (!logging) keepCertificates(true);
  const bool refuted = confirmAtomsInfeasible(atoms, false);
  std::vector<mpq_class> y;
  if (refuted) y = lastCertificate();
  if (!logging) keepCertificates(false);
  if (!refuted) {
    paths.unconfirmedWhole = s;
    return false;
  }
  // The certificate's rows: the rest rows, then the atoms with rows in order.
  size_t row = static_cast<size_t>(theHorizon.stationaryCount);
  std::vector<std::pair<int, int>> pairs;
  for (const auto& [atom, step] : atoms) {
    if (atom->op != OP_EQ && atom->op != OP_LT && atom->op != OP_LE) continue;
    if (row < y.size() && sgn(y[row]) != 0) pairs.push_back({paths.sets.number(atom), step});
    ++row;
  }
  if (row != y.size() || pairs.empty()) return true;  // refuted, but no conflict to read
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  if (paths.conflictPairs <= kMaxConflictPairs) addConflict(std::move(pairs), false);
  return true;
}

void learnConflict(PathStep* s, bool strict) {
  if (!pathReductionsEnabled() || s->depth < 0) return;
  // Steps answered in one run share their reasons: one conflict learned is
  // enough for those that hold it.
  if (holdsConflict(s, 0, 0)) return;
  // Deletion filtering while it pays, else the conflict the question's own
  // refutation names.
  const bool filtering =
      paths.counts.learningSolves <= kLearningSolvesBase + kLearningSolvesPerQuestion * paths.questions &&
      paths.filteringSolves <= kFilteringProbeSolves + kFilteringSolvesPerPrune * paths.counts.pruned;
  if (!filtering) {
    if (!strict && s->loopSet == nullptr) learnFromCertificate(s);
    return;
  }
  if (paths.conflictPairs > kMaxConflictPairs) return;
  // Deletion filtering: whole steps first, then single atoms.
  std::vector<std::vector<std::pair<int, int>>> groups;
  for (const PathStep* step : stepsOf(s)) {
    std::vector<std::pair<int, int>> g;
    for (int atom : paths.sets.sets[step->atomSet].atoms) g.push_back({atom, step->depth});
    if (!g.empty()) groups.push_back(std::move(g));
  }
  auto flatten = [](const std::vector<std::vector<std::pair<int, int>>>& gs) {
    std::vector<std::pair<int, int>> all;
    for (const auto& g : gs) all.insert(all.end(), g.begin(), g.end());
    return all;
  };
  auto infeasible = [strict](const std::vector<std::pair<int, int>>& pairs) { return infeasibleOnHost(pairs, strict); };
  if (!infeasible(flatten(groups))) return;  // round-off: the host does not confirm it
  for (size_t g = 0; g < groups.size();) {
    std::vector<std::vector<std::pair<int, int>>> without = groups;
    without.erase(without.begin() + static_cast<long>(g));
    if (infeasible(flatten(without)))
      groups.swap(without);
    else
      ++g;
  }
  std::vector<std::pair<int, int>> pairs = flatten(groups);
  for (size_t k = 0; k < pairs.size();) {
    std::vector<std::pair<int, int>> without = pairs;
    without.erase(without.begin() + static_cast<long>(k));
    if (infeasible(without))
      pairs.swap(without);
    else
      ++k;
  }
  if (pairs.empty()) return;
  // The filtering decided by the tolerance; the conflict is learned only
  // when its infeasibility (with a margin: of its strict rows as strict) is
  // proved exactly.
  std::vector<AtomAtStep> atoms;
  for (const auto& [atom, step] : pairs) atoms.push_back({paths.sets.atoms[static_cast<size_t>(atom)], step});
  if (!(strict ? confirmAtomsStrictlyInfeasible(atoms) : confirmAtomsInfeasible(atoms, true))) {
    ++paths.counts.unconfirmedConflicts;
    return;
  }
  addConflict(std::move(pairs), strict);
}

}  // namespace

void learnFromInfeasible(PathStep* s) { learnConflict(s, false); }

std::vector<AtomAtStep> questionAtoms(const PathStep* s) {
  // A prefix's atoms at their steps; a closing's path up to H - 1 and its
  // loop constraint set at H.
  std::vector<AtomAtStep> atoms;
  const int H = theHorizon.outputHorizon;
  const PathStep* p = s;
  if (s->depth >= H && s->loopSet) {
    for (Inequality* a : items<Inequality>(s->loopSet)) atoms.push_back({a, H});
    p = s->parent;
  }
  for (; p && p->depth >= 0; p = p->parent)
    for (int k = 0; k < p->node->atomCount; ++k) atoms.push_back({p->node->atoms[k], p->depth});
  return atoms;
}

namespace {

// Atoms beyond which a closing is not filtered one by one.
constexpr size_t kMaxFilteredClosingAtoms = 256;

}  // namespace

bool strictInfeasibilityConfirmed(const PathStep* s) {
  std::vector<AtomAtStep> atoms = questionAtoms(s);
  if (confirmAtomsStrictlyInfeasible(atoms)) return true;
  // The whole closing has more rows than its refutation needs (its null
  // space has room to spare): deletion filtering on the host finds a part
  // without a margin, whose refutation is then proved exactly.
  if (atoms.size() > kMaxFilteredClosingAtoms || !infeasibleOnHost(atoms, true)) return false;
  for (size_t k = 0; k < atoms.size();) {
    std::vector<AtomAtStep> without = atoms;
    without.erase(without.begin() + static_cast<long>(k));
    if (infeasibleOnHost(without, true))
      atoms.swap(without);
    else
      ++k;
  }
  return confirmAtomsStrictlyInfeasible(atoms);
}

bool infeasibilityConfirmed(PathStep* s) {
  // Every learned conflict is confirmed: a prefix that holds one is refuted.
  if (pathReductionsEnabled() && s->depth >= 0 && s->atomSet >= 0 && holdsConflict(s, 0, 0)) return true;
  // Learning from it has just tried the whole question and failed.
  const bool triedWhole = paths.unconfirmedWhole == s;
  paths.unconfirmedWhole = nullptr;
  if (!triedWhole && confirmAtomsInfeasible(questionAtoms(s), false)) return true;
  ++paths.counts.unconfirmed;
  return false;
}

void learnFromStrictlyInfeasible(PathStep* s) {
  // A check that fails a few closings this way and finds its answer soon
  // learns nothing from them.
  if (!pathReductionsEnabled() || ++paths.marginFailures <= kMarginFailuresBeforeLearning) return;
  learnConflict(s, true);
}

void forgetPathStep(PathStep* s) {
  if (s->indexSlot < 0) return;
  const uint64_t place = placeKey(s);
  auto at = paths.held.find(place);
  std::vector<PathStep*>& here = at->second.steps;
  PathStep* moved = here.back();
  here[static_cast<size_t>(s->indexSlot)] = moved;
  moved->indexSlot = s->indexSlot;
  here.pop_back();
  if (here.empty())
    paths.held.erase(at);
  else if (at->second.lightest == s)
    at->second.lightest = *std::min_element(here.begin(), here.end(),
                                            [](const PathStep* a, const PathStep* b) { return a->weight < b->weight; });
  Index::Slot& same = paths.bySignature.at(mix(place, s->signature));
  if (same.step == s) same = {};
  s->indexSlot = -1;
}

const PathReductionCounts& pathReductionCounts() { return paths.counts; }

void resetPathIndex() {
  resetConfirmation();
  paths.~Index();
  new (&paths) Index();
}
