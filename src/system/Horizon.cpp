/*
 * Defines the global horizon record, which starts from its member defaults.
 */
#include "system/Horizon.h"

Horizon theHorizon;
