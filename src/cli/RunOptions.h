// The command line of linmc: the options read into a RunOptions
// (report/RunReport.h).
#pragma once

#include "report/RunReport.h"

// The horizons the options give, set over the description's (theHorizon)
// once it has parsed.
void applyHorizonOptions(const RunOptions& options);

// Reads the options; --help, --version and a wrong command line end the
// process (usage and exit status 2 for the latter).
RunOptions parseRunOptions(int argc, char** argv);
