/*
 * Reads the environment into one TestSwitches value, built by the first testSwitches call and
 * shared by later ones.
 */
#include "base/TestSwitches.h"

#include <cstdlib>
#include <cstring>

namespace {

// An unset variable matches nothing, and the match is exact: LINMC_WARM_START=1 leaves warmStart
// false, as only "on" sets it.
bool is(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

}  // namespace

const TestSwitches& testSwitches() {
  static const TestSwitches switches = [] {
    TestSwitches s;
    s.pathReductions = !is("LINMC_PATH_REDUCTIONS", "off");
    s.relaxation = is("LINMC_RELAXATION", "off")     ? RelaxationSwitch::Off
                   : is("LINMC_RELAXATION", "eager") ? RelaxationSwitch::Eager
                                                     : RelaxationSwitch::Due;
    s.enumerateCycles = is("LINMC_LOOP_SEARCH", "cycles");
    s.breadthFirst = is("LINMC_SEARCH_ORDER", "breadth");
    s.noThreads = is("LINMC_NO_THREADS", "1");
    s.finiteRunProbe = !is("LINMC_FINITE_RUN_PROBE", "off");
    s.warmStart = is("LINMC_WARM_START", "on");
    return s;
  }();
  return switches;
}
