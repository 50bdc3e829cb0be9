// Warnings: things in a description or a verdict that are easy to misread.
// Each goes to standard error at once, as "warning: TEXT", and is kept for
// the JSON document of the run.
#pragma once

#include <string>
#include <vector>

void warn(const std::string& text);

// Every warning given so far, in order.
const std::vector<std::string>& warnings();
