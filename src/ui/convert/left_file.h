#pragma once
// The files a conversion that did not finish leaves behind: what each holds,
// in words the finish message and the stop notice can show, and the removal
// of those that hold nothing at all.
#include <cstdint>
#include <string>

struct LeftFile {
    bool existed = false;
    bool removed = false;       // it held nothing and is gone
    std::uintmax_t bytes = 0;
    double seconds = -1;        // what plays back; -1 when it cannot be read back
};

// Looks at the file as it lies on disk now (after it was closed): a file of
// no bytes, or one that holds no packet of picture or sound, is removed.
LeftFile SettleLeftFile(const std::string& path);

// "Title_01.mpg is left incomplete: 2.1 MB, 00:00:05 plays" or
// "Title_03.mpg held nothing and was removed"; empty when the file is not there.
std::string DescribeLeftFile(const std::string& path, const LeftFile& file);
