#pragma once
// What the user is told about a disc path beyond what libdvdread says: the
// name the disc goes by, and why it does not open.
#include <string>

// An image's or a drive's volume identifier (ISO 9660, which every DVD-Video
// carries beside UDF), a folder's own name (the folder that holds VIDEO_TS).
// Empty when none can be read.
std::string DiscLabel(const std::string& path);

// Why the path does not open as a DVD, in a few words: it is missing, a
// folder without VIDEO_TS, a VIDEO_TS without a readable VIDEO_TS.IFO, a file
// that is no ISO 9660 / UDF image, an image or drive without a readable
// VIDEO_TS.IFO, an information file that is damaged.
std::string OpenFailureReason(const std::string& path);
