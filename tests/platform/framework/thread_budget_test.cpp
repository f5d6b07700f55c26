// The thread budget: a share of the cores, at least one thread, and the cores
// fixed by DISCREEL_CORES for tests and measurements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/framework/thread_budget.h"

namespace {

TEST(ThreadBudget, AShareOfTheCoresRoundedDownAndNeverNone) {
    const struct {
        int usage;
        unsigned cores;
        int threads;
    } cases[] = {{100, 8, 8}, {50, 8, 4}, {70, 8, 5}, {50, 2, 1}, {100, 1, 1}, {50, 1, 1},
                 {0, 8, 1},   {150, 4, 4}, {-20, 4, 1}, {100, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(framework::ThreadBudgetFor(c.usage, c.cores), c.threads) << c.usage << "% of " << c.cores;
}

TEST(ThreadBudget, DiscreelCoresStandsForTheMachineWhenItIsAPositiveNumber) {
    const char* old = std::getenv("DISCREEL_CORES");
    const std::optional<std::string> keep = old ? std::optional<std::string>(old) : std::nullopt;
    const int budget = framework::ThreadBudget();
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    const struct {
        const char* value;  // null: unset
        unsigned cores;
    } cases[] = {{"3", 3}, {"64", 64}, {"1", 1}, {"0", machine}, {"-2", machine}, {"2x", machine},
                 {"", machine}, {"many", machine}, {nullptr, machine}};
    for (const auto& c : cases) {
        if (c.value) setenv("DISCREEL_CORES", c.value, 1);
        else unsetenv("DISCREEL_CORES");
        EXPECT_EQ(framework::BudgetCores(), c.cores) << (c.value ? c.value : "(unset)");
    }
    setenv("DISCREEL_CORES", "6", 1);
    framework::SetThreadBudgetFromUsage(50);
    EXPECT_EQ(framework::ThreadBudget(), 3);
    framework::SetThreadBudget(budget);
    if (keep) setenv("DISCREEL_CORES", keep->c_str(), 1);
    else unsetenv("DISCREEL_CORES");
}

// Before a front end sets it, a process may use every core: conversions used
// the whole machine before the preference became a ceiling. Asked of a fresh
// process, whose budget nothing has touched yet.
TEST(ThreadBudget, AFreshProcessMayUseEveryCore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DISCREEL_CORES", "4", 1);
            std::exit(framework::ThreadBudget());
        },
        testing::ExitedWithCode(4), "");
}

}  // namespace
