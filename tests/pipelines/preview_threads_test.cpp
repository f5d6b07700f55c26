// The main preview player with a thread budget of two, where the MPEG-2
// decoder hands its pictures on from a thread of its own (its output queue):
// seeking while paused, while playing and from stopped must never wait on a
// delivery the paused renderer holds. Every step has a deadline; a step that
// misses it ends the test process as failed instead of hanging it (a thread
// stuck in the graph cannot be taken back). ffmpeg's decoding of the VOB
// judges that each paused seek shows the picture at its position.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "dvd/catalogue.h"
#include "pipelines/preview_player.h"
#include "platform/codecs/codecs.h"
#include "platform/framework/thread_budget.h"
#include "preview_helpers.h"

using namespace preview_test;
using fixtures::Disc;

namespace {

constexpr double kStepSeconds = 90;  // generous: the machine may be loaded

// Runs `step` on a thread of its own and waits for it at most kStepSeconds.
template <typename Step>
void WithinDeadline(const std::string& what, Step step) {
    std::packaged_task<void()> task(step);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::duration<double>(kStepSeconds)) != std::future_status::ready) {
        std::fprintf(stderr, "HUNG: \"%s\" did not return within %.0f s\n", what.c_str(),
                     kStepSeconds);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    worker.join();
    done.get();
}

class PreviewThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterPlatformCodecs();
        budget_ = framework::ThreadBudget();
        framework::SetThreadBudget(2);
    }
    void TearDown() override {
        CloseDvd();
        framework::SetThreadBudget(budget_);
    }

  private:
    int budget_ = 1;
};

TEST_F(PreviewThreadsTest, SeeksPausesAndPlaysWithTheDecoderOnItsOwnThread) {
    ASSERT_EQ(framework::ThreadBudget(), 2);
    ASSERT_TRUE(LoadDvd(fixtures::NtscFolder().string()));
    PreviewPlayer player;
    ASSERT_TRUE(player.Open(OpenDvdHandle(), nullptr));
    ASSERT_TRUE(player.SelectTitle(0, -1));
    const double fps = 30000.0 / 1001.0;
    const auto vob = fixtures::TitleVob(Disc::Ntsc, 1);

    enum class Before { Stopped, Paused, Playing };
    struct Case {
        double seconds;
        Before before;
    } cases[] = {
        {2.0, Before::Stopped}, {6.0, Before::Paused}, {11.0, Before::Paused},
        {4.0, Before::Playing}, {1.0, Before::Paused}, {8.0, Before::Playing},
        {3.0, Before::Paused},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.seconds) + " s " +
                                 (c.before == Before::Stopped  ? "from stopped"
                                  : c.before == Before::Paused ? "while paused"
                                                               : "while playing");
        SCOPED_TRACE(name);
        WithinDeadline("seek to " + name, [&] {
            switch (c.before) {
                case Before::Stopped:
                    player.Stop();
                    break;
                case Before::Paused:
                    // The renderer holds the cued picture and the decoder's
                    // queue thread waits inside its delivery.
                    EXPECT_TRUE(player.IsPaused());
                    break;
                case Before::Playing:
                    player.Run();
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    EXPECT_TRUE(player.IsRunning());
                    break;
            }
            EXPECT_TRUE(player.SetPosition(c.seconds));
            player.Pause();
            EXPECT_TRUE(player.WaitUntilCued(30000));
        });
        if (c.before == Before::Playing) continue;  // the position moved on while playing
        const Rgb shot = HeldPicture(player);
        ASSERT_EQ(shot.width, 720);
        const int expected = int(std::lround(c.seconds * fps));
        const auto [frame, psnr] = BestMatch(shot, vob, std::max(0, expected - 8), expected + 8);
        EXPECT_NEAR(frame, expected, 1);
        EXPECT_GT(psnr, 30.0);
    }
    WithinDeadline("stop while playing", [&] {
        player.Run();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        player.Stop();
        EXPECT_TRUE(player.IsStopped());
    });
    // Closed while a delivery waits in the paused renderer.
    WithinDeadline("close while paused", [&] {
        player.Pause();
        EXPECT_TRUE(player.WaitUntilCued(30000));
        player.Close();
    });
}

}  // namespace
