#include "driver/CheckSequence.h"

void runCheckSequence(Formula*) {}
