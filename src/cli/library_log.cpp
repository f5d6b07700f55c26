/*
 * Installs an av_log callback that prints the libraries' first g_limit lines to stderr and only
 * counts every later line in g_held, with all counters guarded by g_mutex. LimitLibraryMessages
 * resets both counters before installing the callback, and HeldLibraryMessages reads the count.
 */
#include "library_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace cli {
namespace {

std::mutex g_mutex;
int g_shown = 0;
int g_limit = 0;
long g_held = 0;
// av_log_format_line2 sets this to say whether the next piece begins a new line; it starts at 1 so
// the first message counts as a line.
int g_printPrefix = 1;

void Callback(void* avcl, int level, const char* fmt, va_list args) {
    // Messages above the current level are neither shown nor counted, and are dropped before the
    // lock is taken.
    if (level > av_log_get_level()) return;
    std::lock_guard lock(g_mutex);
    char line[1024];
    // Continuation pieces of one line carry no prefix; the count is of lines.
    const bool starts = g_printPrefix != 0;
    av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &g_printPrefix);
    if (!starts) {
        if (g_shown <= g_limit && g_held == 0) std::fputs(line, stderr);
        return;
    }
    if (g_shown < g_limit) {
        ++g_shown;
        std::fputs(line, stderr);
    } else {
        ++g_held;
    }
}

}  // namespace

void LimitLibraryMessages(int shown) {
    std::lock_guard lock(g_mutex);
    g_limit = shown;
    g_shown = 0;
    g_held = 0;
    av_log_set_callback(Callback);
}

long HeldLibraryMessages() {
    std::lock_guard lock(g_mutex);
    return g_held;
}

}  // namespace cli
