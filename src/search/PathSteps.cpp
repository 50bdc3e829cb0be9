/*
 * Steps are cut from fixed-size blocks that stay allocated until the reset; a released step goes
 * on a free list, which is used up before a block is touched.
 */
#include "search/PathSteps.h"

#include <memory>
#include <vector>

#include "search/Checker.h"
#include "base/Fatal.h"
#include "base/Limits.h"
#include "search/PathIndex.h"

namespace {

constexpr size_t kStepsPerBlock = 4096;

std::vector<std::unique_ptr<PathStep[]>> blocks;
// Starting at full makes the first allocation create a block, as blocks is still empty.
size_t usedInLastBlock = kStepsPerBlock;
PathStep* freeSteps = nullptr;  // linked through next
long held = 0;

PathStep* allocate() {
  if (freeSteps) {
    PathStep* s = freeSteps;
    freeSteps = s->next;
    return s;
  }
  if (usedInLastBlock == kStepsPerBlock) {
    blocks.emplace_back(new PathStep[kStepsPerBlock]);
    usedInLastBlock = 0;
  }
  return &blocks.back()[usedInLastBlock++];
}

}  // namespace

PathStep* newPathStep(PathStep* parent, Checker* checker, Node* node, Set* loopSet, int depth) {
  if (++held > kMaxPathSteps)
    fatal("Error: the path search holds more than %ld path prefixes; the specification or the horizon is too large.\n",
          kMaxPathSteps);
  PathStep* s = allocate();
  *s = PathStep{nullptr, parent, checker, node, loopSet, depth};
  if (parent) ++parent->refs;
  return s;
}

void releasePathStep(PathStep* s) {
  // A freed step gives up its reference on its parent, so the loop climbs until an ancestor is
  // still referenced.
  while (s && --s->refs == 0) {
    PathStep* parent = s->parent;
    forgetPathStep(s);
    s->next = freeSteps;
    freeSteps = s;
    --held;
    s = parent;
  }
}

long pathStepsHeld() { return held; }

void resetPathSteps() {
  blocks.clear();
  usedInLastBlock = kStepsPerBlock;
  // The list points into the blocks just destroyed, so it must be emptied with them.
  freeSteps = nullptr;
  held = 0;
}
