// What the decoding and encoding libraries say on the terminal during a
// conversion. A damaged disc makes the decoders complain about every picture
// they conceal: thousands of lines that would bury the progress line and the
// program's own count of damaged stretches. The first few are shown, the rest
// are counted.
#pragma once

namespace cli {

// From now on shows at most `shown` of the libraries' messages at or above
// their current log level, then only counts them.
void LimitLibraryMessages(int shown);

// How many messages were counted but not shown since LimitLibraryMessages.
long HeldLibraryMessages();

}  // namespace cli
