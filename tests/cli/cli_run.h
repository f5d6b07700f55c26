// What the discreel-cli tests share: running the real program (its path comes
// in DISCREEL_CLI) and a clean output folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "../fixtures/fixtures.h"

namespace cli_test {

// Runs `discreel-cli ARGS`; standard output and standard error come back together.
// It inherits the test program's own environment (tests/hermetic_env.cpp): an
// empty HOME and XDG_CONFIG_HOME, so no user's Format.xml or stored cpu_usage
// is read, an empty XDG_DATA_DIRS, and two cores for the thread budget.
inline fixtures::CommandResult Cli(const std::string& args) {
    return fixtures::RunCommand(fixtures::Quote(DISCREEL_CLI) + " " + args + " 2>&1");
}

// tests/<group>/<suite>_<test> under the build tree, emptied: what a failed
// run wrote stays there to be looked at, and the next run starts clean.
inline std::filesystem::path OutDir(const std::string& group) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    std::filesystem::path dir = std::filesystem::path(DISCREEL_BINARY_DIR) / "tests" / group / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace cli_test
