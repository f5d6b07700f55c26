// discreel-cli: the headless front end. Every command drives the same core the
// GUI does; user-facing messages go to stderr.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "commands.h"
#include "discreel_version.h"
#include "man_page.h"
#include "platform/win/messages.h"

int main(int argc, char** argv) {
    SetMessageSink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });

    CLI::App app{"discreel-cli: convert the titles of a video DVD into video files"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "discreel-cli " DISCREEL_VERSION);
    cli::RegisterTitlesCommand(app);
    cli::RegisterStreamsCommand(app);
    cli::RegisterProfilesCommand(app);
    cli::RegisterConvertCommand(app);
    cli::RegisterSnapshotCommand(app);
    // The manual page is written by the program itself (at build time), so it
    // always lists the commands and options this build has.
    if (argc == 2 && !std::strcmp(argv[1], "--man-page")) {
        cli::WriteManPage(app, std::cout);
        return 0;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 uses 0 for --help/--version and positive codes for usage errors.
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    } catch (const cli::CliExit& e) {
        return e.code;
    }
    return 0;
}
