// Building and closing the deinterlacing chains leaves FFmpeg's process-wide
// log level where the front end put it: DISCREEL_DEBUG asks for every
// message of the libraries, and a chain must not take that back.
#include <gtest/gtest.h>

#include <vector>

#include "filters/deinterlacer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

TEST(DeinterlacerLog, ChainsLeaveTheLibrariesLogLevelAlone) {
    const int before = av_log_get_level();
    const struct {
        DeinterlaceMode mode;
        PictureKind kind;
    } cases[] = {
        {DeinterlaceMode::Auto, PictureKind::Progressive},  // the comb detector watches
        {DeinterlaceMode::Always, PictureKind::Progressive},
        {DeinterlaceMode::Auto, PictureKind::Telecined},
    };
    for (int level : {AV_LOG_DEBUG, AV_LOG_VERBOSE, AV_LOG_INFO}) {
        av_log_set_level(level);
        for (const auto& c : cases) {
            Deinterlacer d;
            ASSERT_TRUE(d.Open(c.mode, c.kind, 64, 48, 30000, 1001));
            EXPECT_TRUE(d.Active() || d.Watching());
            d.Close();
            EXPECT_EQ(av_log_get_level(), level) << int(c.mode) << " " << int(c.kind);
        }
    }
    av_log_set_level(before);
}

}  // namespace
