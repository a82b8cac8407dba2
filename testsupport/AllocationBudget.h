// Allocation failure for tests: a program that links allocation_budget replaces the global
// allocation functions, and a thread can limit how many allocations it may still make.
#pragma once

// Negative: no limit (the default). 0: the next allocation of this thread fails.
void SetAllocationBudget(long allocations) noexcept;
