#include "platform/framework/thread_budget.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace framework {
namespace {

constexpr int kDefaultUsage = 50;

std::atomic<int>& Budget() {
    static std::atomic<int> budget{ThreadBudgetFor(kDefaultUsage, std::thread::hardware_concurrency())};
    return budget;
}

}  // namespace

int ThreadBudgetFor(int usagePercent, unsigned cores) {
    const long long n = (long long)std::max(1u, cores) * std::clamp(usagePercent, 0, 100) / 100;
    return int(std::max(1LL, n));
}

int ThreadBudget() { return Budget().load(); }

void SetThreadBudget(int threads) { Budget().store(std::max(1, threads)); }

void SetThreadBudgetFromUsage(int usagePercent) {
    SetThreadBudget(ThreadBudgetFor(usagePercent, std::thread::hardware_concurrency()));
}

}  // namespace framework
