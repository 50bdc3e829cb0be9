// Entry point of the input language: parses one description into the
// process-wide model (constants, variables, system, horizons, atoms) and,
// once the whole description has parsed, runs the check.
#pragma once

#include <cstdio>

struct Formula;

// What the parser does with the specification formula (as parsed, not
// negated) once the description has parsed without error: linmc runs the check.
using SpecificationHandler = void (*)(Formula* spec);

// Parses the description read from in, then hands the formula to
// onSpecification; after a syntax error nothing is checked.
// Returns 0 on success, 1 after a syntax error, 2 when the parser stack limit
// is exceeded (both reported on standard error). Errors found by the
// statements are fatal.
int parseDescription(FILE* in, SpecificationHandler onSpecification);

// The handler of the parse in progress.
extern SpecificationHandler specificationHandler;

// Empties the model (tables, system, horizon, atoms) so that another
// description can be parsed in the same process. Nothing is freed.
void resetModel();
