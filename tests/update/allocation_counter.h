// Counts the bytes the test program holds through operator new, so a test can
// see the most memory an operation held at once. Linking allocation_counter.cpp
// replaces the program's global operator new and delete.
#pragma once

#include <cstddef>

// The bytes held now; the peak starts again from here.
size_t StartAllocationPeak();
// The most bytes held at once since StartAllocationPeak.
size_t AllocationPeak();
