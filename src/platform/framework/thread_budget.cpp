/*
 * Holds one process-wide thread count in a function-local atomic, set on first use to
 * kDefaultCpuUsage of BudgetCores(). SetThreadBudget stores a count directly and
 * SetThreadBudgetFromUsage goes through ThreadBudgetFor; both store at least 1.
 */
#include "platform/framework/thread_budget.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace framework {
namespace {

std::atomic<int>& Budget() {
    static std::atomic<int> budget{ThreadBudgetFor(kDefaultCpuUsage, BudgetCores())};
    return budget;
}

}  // namespace

int ThreadBudgetFor(int usagePercent, unsigned cores) {
    // For example, 8 cores at 50 give 4, and 3 cores at 20 give 0, which is raised to 1.
    const long long n = (long long)std::max(1u, cores) * std::clamp(usagePercent, 0, 100) / 100;
    return int(std::max(1LL, n));
}

unsigned BudgetCores() {
    if (const char* env = std::getenv("DISCREEL_CORES"); env && *env) {
        unsigned cores = 0;
        const char* end = env + std::strlen(env);
        auto [at, ec] = std::from_chars(env, end, cores);
        // Trailing text, 0 or a value over 1024 falls back to hardware_concurrency.
        if (ec == std::errc() && at == end && cores > 0 && cores <= 1024) return cores;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

int ThreadBudget() { return Budget().load(); }

void SetThreadBudget(int threads) { Budget().store(std::max(1, threads)); }

void SetThreadBudgetFromUsage(int usagePercent) {
    SetThreadBudget(ThreadBudgetFor(usagePercent, BudgetCores()));
}

}  // namespace framework
