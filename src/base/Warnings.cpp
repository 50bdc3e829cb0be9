/*
 * Sends each warning to standard error and appends it to one process-wide list.
 */
#include "base/Warnings.h"

#include <cstdio>

namespace {
std::vector<std::string> given;
}

void warn(const std::string& text) {
  std::fprintf(stderr, "warning: %s\n", text.c_str());
  given.push_back(text);
}

const std::vector<std::string>& warnings() { return given; }
