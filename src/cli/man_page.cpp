/*
 * Writes the roff manual page by walking CLI11's registered sub-commands and their options, so the
 * page is built from the same definitions --help prints. WriteManPage emits the fixed sections
 * and, for each sub-command, calls WriteSynopsis and then WriteOptions. Both of those filter
 * options through Listed and build option names with OptionHeading. Every piece of text taken from
 * CLI11 passes through Roff before it is written.
 */
#include "man_page.h"

#include <string>

#include "discreel_version.h"

namespace cli {
namespace {

// Text for roff: a backslash is printed as \e, hyphens as \- (so they copy as
// ASCII hyphens), and a line may not start with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Escaping runs first, so only a leading '.' or '\'' can remain as a control character; for
    // example ".hidden" becomes "\&.hidden", while "-x" already starts with a backslash as "\-x".
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

// An option that can take no item at all, such as --merge, is a flag and gets no value name after
// it.
bool IsFlag(const CLI::Option* opt) {
    return opt->get_items_expected_max() == 0;
}

// The value's type as --help names it; "..." where the option may be repeated.
std::string ValueName(const CLI::Option* opt) {
    std::string type = opt->get_type_name();
    if (type.empty()) type = "VALUE";
    // For example, a repeatable option whose type is "TEXT" gets "TEXT ..."; a type name that
    // already shows "..." is left alone so it isn't doubled.
    if (opt->get_expected_max() > 1 && type.find("...") == std::string::npos) type += " ...";
    return type;
}

// Options worth listing: not hidden, and not the per-command --help that the
// page's own OPTIONS section already explains.
bool Listed(const CLI::Option* opt) {
    // CLI11 hides an option by giving it an empty group name.
    return !opt->get_group().empty() && opt->get_name() != "--help";
}

// "-o, --output TEXT" in bold names and an italic value.
std::string OptionHeading(const CLI::Option* opt) {
    std::string names;
    // Short names come first, then long ones, each in bold and separated by ", ".
    for (const std::string& s : opt->get_snames())
        names += (names.empty() ? "" : ", ") + ("\\fB\\-" + Roff(s) + "\\fR");
    for (const std::string& l : opt->get_lnames())
        names += (names.empty() ? "" : ", ") + ("\\fB\\-\\-" + Roff(l) + "\\fR");
    // The value name is added once, after all the names, so a comma only ever separates names.
    if (!IsFlag(opt)) names += " \\fI" + Roff(ValueName(opt)) + "\\fR";
    return names;
}

void WriteSynopsis(const CLI::App& cmd, std::ostream& out) {
    out << ".B discreel\\-cli " << Roff(cmd.get_name()) << "\n";
    for (const CLI::Option* opt : cmd.get_options()) {
        if (!Listed(opt)) continue;
        // Positional arguments appear as their italic name only, with no brackets and no value
        // name, whether required or not.
        if (!opt->nonpositional()) {
            out << "\\fI" << Roff(opt->get_name(true)) << "\\fR\n";
            continue;
        }
        std::string item = OptionHeading(opt);
        // Only the first name in the synopsis: "-o TEXT" rather than "-o, --output TEXT".
        if (std::size_t comma = item.find(", "); comma != std::string::npos) {
            // For example, "\fB\-o\fR, \fB\-\-output\fR \fITEXT\fR" keeps the text before the
            // first comma plus the value part from " \fI" onwards, giving "\fB\-o\fR \fITEXT\fR";
            // a flag has no " \fI", so only its first name remains.
            std::size_t value = item.find(" \\fI");
            item = item.substr(0, comma) + (value == std::string::npos ? "" : item.substr(value));
        }
        // Optional named options are bracketed; required ones are written bare.
        out << (opt->get_required() ? "" : "[") << item << (opt->get_required() ? "" : "]") << "\n";
    }
}

void WriteOptions(const CLI::App& cmd, std::ostream& out) {
    for (const CLI::Option* opt : cmd.get_options()) {
        if (!Listed(opt)) continue;
        out << ".TP\n";
        // Each entry is a tagged paragraph: a named option gets its full heading, and a positional
        // gets its italic name.
        if (opt->nonpositional())
            out << OptionHeading(opt) << "\n";
        else
            out << "\\fI" << Roff(opt->get_name(true)) << "\\fR\n";
        std::string text = opt->get_description();
        // Only named options get the "(required)" note; a positional's place in the synopsis
        // already shows that it has to be given.
        if (opt->get_required() && opt->nonpositional()) text += " (required)";
        out << Roff(text) << "\n";
    }
}

}  // namespace

void WriteManPage(const CLI::App& app, std::ostream& out) {
    // The date field of .TH is left empty, and the version comes from DISCREEL_VERSION at compile
    // time.
    out << ".TH DISCREEL\\-CLI 1 \"\" \"discreel " DISCREEL_VERSION "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << "discreel\\-cli \\- convert the titles of a video DVD into video files from a terminal\n"
        << ".SH SYNOPSIS\n"
        << ".B discreel\\-cli\n"
        << ".I command\n"
        << "[\\fIoptions\\fR]\n.br\n"
        << ".B discreel\\-cli\n"
        << "\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n"
        << ".SH DESCRIPTION\n"
        << "\\fBdiscreel\\-cli\\fR does from a terminal what \\fBdiscreel\\fR(1) does in a window: "
           "it reads "
           "a video DVD \\(em an optical drive such as \\fI/dev/sr0\\fR or its mount point, a "
           "\\fIVIDEO_TS\\fR folder, or an ISO image \\(em lists its titles and tracks, and "
           "converts "
           "titles into video files with an output profile of the catalogue \\fIFormat.xml\\fR.\n"
        << "Every command takes \\fB\\-\\-help\\fR; messages and progress go to standard error, "
           "results to standard output.\n"
        << ".SH COMMANDS\n";
    // The filter accepts every sub-command, so each registered command gets its own subsection in
    // the order CLI11 holds them.
    for (const CLI::App* cmd : app.get_subcommands([](const CLI::App*) { return true; })) {
        out << ".SS " << Roff(cmd->get_name()) << "\n";
        WriteSynopsis(*cmd, out);
        // A full stop is appended here, so command descriptions are written without a final one.
        out << ".PP\n" << Roff(cmd->get_description()) << ".\n";
        WriteOptions(*cmd, out);
    }
    out << ".SH OPTIONS\n"
        << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the commands, or with a command its "
           "options, and exit.\n"
        << ".TP\n\\fB\\-\\-version\\fR\nPrint the program's version and exit.\n"
        << ".SH EXIT STATUS\n"
        << ".TP\n.B 0\nSuccess: everything asked for was done.\n"
        << ".TP\n.B 1\nFailure: the DVD could not be read, the catalogue could not be loaded, or a "
           "title could not be converted or written.\n"
        << ".TP\n.B 2\nBad usage: an unknown command or option, or a value out of range.\n"
        << ".TP\n.B 130\nThe conversion was interrupted (SIGINT or SIGTERM); the file being "
           "written "
           "is finished and kept.\n"
        << ".SH EXAMPLES\n"
        << "List the titles of the disc in the drive with their audio and subtitle tracks:\n"
        << ".PP\n.RS\n.B discreel\\-cli titles /dev/sr0\n.RE\n.PP\n"
        << "Convert only the main feature of a disc that hides it among decoys and copies "
           "(\\fBtitles\\fR marks it \\(lqmain feature\\(rq):\n"
        << ".PP\n.RS\n.B discreel\\-cli convert movie.iso \\-o ~/Videos \\-\\-titles main\n.RE\n.PP\n"
        << "List the output profiles; the default one is marked with *:\n"
        << ".PP\n.RS\n.B discreel\\-cli profiles\n.RE\n.PP\n"
        << "Convert titles 1 and 3 of an ISO image with profile 2 into \\fI~/Videos\\fR, "
           "with the French track and no subtitles:\n"
        << ".PP\n.RS\n.B discreel\\-cli convert movie.iso \\-o ~/Videos \\-\\-titles 1,3 "
           "\\-\\-profile 2 \\-\\-audio 0xBD81 \\-\\-subtitle none\n.RE\n.PP\n"
        << "Keep only the first minute of title 1 and merge it with title 2 into one file:\n"
        << ".PP\n.RS\n.B discreel\\-cli convert VIDEO_TS \\-o out \\-\\-titles 1,2 "
           "\\-\\-trim 1:0\\-60 \\-\\-merge\n.RE\n.PP\n"
        << "Save the picture of title 2 at 90 seconds:\n"
        << ".PP\n.RS\n.B discreel\\-cli snapshot movie.iso \\-\\-title 2 \\-\\-at 90 \\-o "
           "shot.png\n.RE\n"
        << ".SH FILES\n"
        << "The output profiles come from \\fIFormat.xml\\fR; a copy the user puts in "
           "\\fI$XDG_CONFIG_HOME/discreel/Format.xml\\fR (\\fI~/.config/discreel/Format.xml\\fR) "
           "takes precedence over the shipped one. \\fBdiscreel\\fR(1) says where the shipped data "
           "files are looked for.\n"
        << ".SH SEE ALSO\n"
        << ".BR discreel (1),\n.BR ffmpeg (1),\n.BR lsdvd (1)\n";
}

}  // namespace cli
