#include "report/Vacuity.h"

#include <cstdio>
#include <string>

#include "search/CheckSequence.h"
#include "search/Checker.h"
#include "report/RunReport.h"
#include "base/Warnings.h"
#include "language/Precedence.h"
#include "logic/Formula.h"
#include "system/Horizon.h"

namespace {

// Levels a feasible prefix is extended by at most in the premise's check.
constexpr int kExistenceExtensionLevels = 4;

// Counterexamples, verdict and notes of the inner check stay unseen; the
// notes say whether its T is in doubt.
struct SilentReport final : CheckReport {
  CheckReport* outer = nullptr;
  bool doubtful = false;
  // A stop asked for: the outer run ends with its verdict.
  void stopped(const Checker&, const char* reason) override {
    if (auto* run = dynamic_cast<RunReport*>(outer); run && run->premiseStopped) run->premiseStopped(reason);
  }
  void counterexample(const Checker&, const double*) override {}
  void verdict(bool) override {}
  void notes(long dropped, long undecided) override { doubtful = dropped > 0 || undecided > 0; }
  void unconfirmed(long answers) override { doubtful = doubtful || answers > 0; }
};

}  // namespace

bool someRestingRunSatisfies(Formula* f) {
  Checker& c = theChecker;
  CheckReport* outer = c.report;
  SilentReport silent;
  silent.outer = outer;
  std::fflush(stdout);
  const int kept = divertStandardOutput();  // the device's progress lines
  resetChecker();
  c.report = &silent;
  // One run is all it needs: extensions of a few levels reach it in a few
  // runs of the queue without making every continuation of 15 levels first
  // (the answer does not depend on the order).
  c.extensionLevels = c.minExtensionLevels = c.maxExtensionLevels = kExistenceExtensionLevels;
  checkFormula(new Formula(KIND_NOT, f));
  const bool found = c.found != 0 || silent.doubtful;
  c.report = outer;
  std::fflush(stdout);
  restoreStandardOutput(kept);
  return found;
}

void warnIfVacuous(Formula* spec) {
  // x = 0 with zero inputs always rests, so a premise is the only thing that
  // can leave no run to check.
  if (!isImplication(spec)) return;
  // A claim true on every run (p \/ !p) is T whatever the premise: the
  // premise's own tableau, which may be large, need not be built.
  if (simplified(spec->nnf())->kind == KIND_TRUE) return;
  if (someRestingRunSatisfies(premiseOf(spec))) return;
  if (theHorizon.allRuns) {
    warn("no run of steps 0 .. H satisfies the premise of the specification; the verdict T holds vacuously"
         "\n  hint: every run of steps 0 .. H = " + std::to_string(theHorizon.outputHorizon) +
         " is checked, with the inputs held from step U = " + std::to_string(theHorizon.inputHorizon) +
         " on; the premise asks for more than the system can do");
    return;
  }
  // With the inputs free up to H already, a longer input horizon changes
  // nothing: a loop that never rests exactly is what --all-runs checks.
  const bool inputsFree = theHorizon.inputHorizon >= theHorizon.outputHorizon;
  warn("no run that rests from step H satisfies the premise of the specification; the verdict T holds vacuously"
       "\n  hint: only runs that rest at a fixed point from step H = " + std::to_string(theHorizon.outputHorizon) +
       " on are checked, with the inputs held from step U = " + std::to_string(theHorizon.inputHorizon) + " on; " +
       (inputsFree ? "raise H, or check every run of steps 0 .. H with --all-runs"
                   : "raise the input horizon or H"));
}
