#pragma once

// Tests and benchmarks tell a thread's own work by the same measure as the program's bounds.
#include "threadprocessortime.h"
