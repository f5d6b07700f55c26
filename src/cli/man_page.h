#pragma once
// discreel-cli's manual page, written from the same command and option
// definitions that --help prints, so the two cannot drift apart:
//   discreel-cli --man-page > discreel-cli.1
#include <CLI/CLI.hpp>
#include <ostream>

namespace cli {

// Writes the page in roff (man(7)) for `app` with its sub-commands registered.
void WriteManPage(const CLI::App& app, std::ostream& out);

}  // namespace cli
