/*
 * Routes user messages, questions and diagnostic lines through replaceable callbacks kept in
 * file-level globals guarded by one mutex. Each setter swaps in a new callback and returns the old
 * one. Each caller copies the current callback under the lock and calls it after releasing the
 * lock, so a callback that itself calls a setter does not deadlock.
 */
#include "messages.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {
std::mutex g_mutex;
MessageSink g_sink;
QuestionSink g_question;
DebugListener g_debug;

bool DebugEnabled() {
    // The environment is read once, on the first call; changing DISCREEL_DEBUG later has no
    // effect.
    static const bool enabled = [] {
        const char* v = std::getenv("DISCREEL_DEBUG");
        // Set but empty, or exactly "0", means off.
        return v && *v && std::string(v) != "0";
    }();
    return enabled;
}
}  // namespace

MessageSink SetMessageSink(MessageSink sink) {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_sink, std::move(sink));
}

void MessageBox(const std::string& text) {
    MessageSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

QuestionSink SetQuestionSink(QuestionSink sink) {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_question, std::move(sink));
}

int Ask(const std::string& text, const std::vector<std::string>& answers) {
    QuestionSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_question;
    }
    return sink ? sink(text, answers) : -1;
}

bool AskYesNo(const std::string& text) {
    return Ask(text, {"Yes", "No"}) == 0;
}

DebugListener SetDebugListener(DebugListener listener) {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_debug, std::move(listener));
}

void OutputDebugString(const std::string& text) {
    DebugListener listener;
    {
        std::lock_guard lock(g_mutex);
        listener = g_debug;
    }
    if (listener) listener(text);
    // Both outputs may fire for one line; no newline is added here.
    if (DebugEnabled()) std::fputs(text.c_str(), stderr);
}
