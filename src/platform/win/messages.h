#pragma once
// User-facing messages and debugger output. The front end installs the sink:
// the GUI shows a modal box with OK, the CLI prints to stderr, tests record.
#include <functional>
#include <string>
#include <vector>

using MessageSink = std::function<void(const std::string& text)>;

// Replaces the sink and returns the previous one. The default prints to stderr.
MessageSink SetMessageSink(MessageSink sink);
// Shows a message the way the front end shows messages (a box with OK).
void MessageBox(const std::string& text);

// A question with a few answers, asked the way the front end asks (a box with
// one button per answer). Returns the index of the answer taken, -1 when the
// question was dismissed. With no asker installed nothing is answered (-1), so
// a front end that cannot ask never agrees to anything by default.
using QuestionSink =
    std::function<int(const std::string& text, const std::vector<std::string>& answers)>;
QuestionSink SetQuestionSink(QuestionSink sink);
int Ask(const std::string& text, const std::vector<std::string>& answers);
// Ask with "Yes" and "No"; true for Yes.
bool AskYesNo(const std::string& text);

// Diagnostic lines; silent unless DISCREEL_DEBUG is set in the environment
// (then written to stderr) or a test installs a listener.
void OutputDebugString(const std::string& text);
using DebugListener = std::function<void(const std::string& text)>;
DebugListener SetDebugListener(DebugListener listener);
