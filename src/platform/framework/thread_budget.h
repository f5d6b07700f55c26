#pragma once
// How many threads a conversion may keep busy: the user's processor-usage
// ceiling (the "cpu_usage" preference, in percent) applied to the machine's
// cores. Decoders take slice threads from it, modern encoders frame threads,
// and with two or more the picture converter and the encoder each get a
// thread of their own.
namespace framework {

// cores x usagePercent / 100, rounded down, at least 1.
int ThreadBudgetFor(int usagePercent, unsigned cores);

// The process's budget: set by the front end from the stored preference;
// until then the preference's default (50 %) of this machine's cores.
int ThreadBudget();
void SetThreadBudget(int threads);
// Sets it from a usage percentage on this machine.
void SetThreadBudgetFromUsage(int usagePercent);

}  // namespace framework
