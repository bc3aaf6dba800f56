// zerafin-probe entries of the engine client's pure functions.
#include "tools/probe_registry.h"
