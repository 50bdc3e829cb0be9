#pragma once

#include "low/Inner.h"
#include "low/Low.h"
