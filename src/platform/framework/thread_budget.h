#pragma once
// How many threads a conversion may keep busy: the user's processor-usage
// ceiling (the "cpu_usage" preference, in percent) applied to the machine's
// cores. Decoders take slice threads from it, modern encoders frame threads,
// and with two or more the picture converter and the encoder each get a
// thread of their own.
namespace framework {

// The usage a job gets when nothing is stored: the whole machine (the
// preference was never consulted before it became this ceiling, so every
// conversion used every core). Lower stored choices are ceilings below it.
inline constexpr int kDefaultCpuUsage = 100;

// cores x usagePercent / 100, rounded down, at least 1.
int ThreadBudgetFor(int usagePercent, unsigned cores);

// The cores the budget is a share of: this machine's, or DISCREEL_CORES when
// that holds a positive number, so that tests and measurements get the same
// threads on any machine.
unsigned BudgetCores();

// The process's budget: set by the front end from the stored preference;
// until then the default usage of BudgetCores().
int ThreadBudget();
void SetThreadBudget(int threads);
// Sets it from a usage percentage of BudgetCores().
void SetThreadBudgetFromUsage(int usagePercent);

}  // namespace framework
