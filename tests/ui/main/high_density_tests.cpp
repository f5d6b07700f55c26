// The main window on a screen of device pixel ratio 2: the skinned window
// covers twice its size in device pixels on both axes, skin and preview in
// their places, rather than staying 820 x 545 pixels small in a corner.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <cmath>

#include "../../fixtures/fixtures.h"
#include "platform/win/messages.h"
#include "ui/main/zo_rezive_dlg.h"
#include "ui/skin/my_button.h"
#include "ui/skin/skin_files.h"
#include "ui/skin/skin_layout.h"
#include "main_test_app.h"

namespace {

// A screen of ratio 2, as a high-density display gives.
QApplication& App() {
    return MainTestApp("high_density_tests", {{"QT_SCALE_FACTOR", "2"}});
}

// The mean of a device-pixel rectangle's grey levels and their spread.
void Levels(const QImage& image, const QRect& r, double& mean, double& spread) {
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const double g = qGray(image.pixel(x, y));
            sum += g;
            sum2 += g * g;
            ++n;
        }
    mean = sum / n;
    spread = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

TEST(HighDensityScreen, TheSkinnedWindowAndItsPreviewScaleByTheRatio) {
    App();
    std::vector<std::string> messages;
    MessageSink previous = SetMessageSink([&](const std::string& t) { messages.push_back(t); });
    {
        CZoReziveDlg dlg;
        dlg.show();
        ASSERT_DOUBLE_EQ(dlg.devicePixelRatioF(), 2.0);
        EXPECT_EQ(dlg.size(), QSize(820, 545));  // in the layout's own units
        dlg.LoadDvdFrom(fixtures::PalFolder().string());
        dlg.OnPlay();
        double at = 0;
        ASSERT_TRUE(WaitFor([&] { return dlg.Player().GetCurrentPosition(at) && at > 1.0; }, 10000));
        dlg.OnPause();
        ASSERT_TRUE(dlg.Player().WaitUntilCued(5000));
        dlg.update();
        QApplication::processEvents();

        const QImage shot = dlg.grab().toImage();
        shot.save(DISCREEL_BINARY_DIR "/main-window-ratio-2.png");
        ASSERT_EQ(shot.size(), QSize(1640, 1090));
        // The drawn Start button (blue) at twice its place.
        const QColor start = shot.pixelColor(690 * 2, 430 * 2);
        EXPECT_GT(start.blue(), start.red() + 80) << start.name().toStdString();
        // The picture fills the doubled video area: colour bars, not the
        // well's flat dark.
        double mean = 0, spread = 0;
        const QRect video = skin_layout::kMainVideo;
        Levels(shot, QRect(video.topLeft() * 2, video.size() * 2).adjusted(20, 20, -20, -60), mean, spread);
        EXPECT_GT(spread, 40) << mean;
        // Nothing of it spills into the title list's card beside it.
        const QRect list = skin_layout::kMainTitleList;
        Levels(shot, QRect(list.left() * 2 + 10, list.bottom() * 2 + 30, 400, 20), mean, spread);
        EXPECT_GT(mean, 200);
        dlg.Player().Stop();
    }
    SetMessageSink(previous);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The share of the 2 x 2 device-pixel blocks of a rectangle (in window units)
// whose four pixels are not all alike. A 1x picture stretched to ratio 2 is
// drawn in uniform blocks; one drawn at twice the size has detail inside them.
double DetailShare(const QImage& shot, const QRect& r) {
    int blocks = 0, detailed = 0;
    for (int y = r.top() * 2; y + 1 < (r.bottom() + 1) * 2; y += 2)
        for (int x = r.left() * 2; x + 1 < (r.right() + 1) * 2; x += 2) {
            const QRgb a = shot.pixel(x, y);
            ++blocks;
            if (shot.pixel(x + 1, y) != a || shot.pixel(x, y + 1) != a ||
                shot.pixel(x + 1, y + 1) != a)
                ++detailed;
        }
    return blocks ? double(detailed) / blocks : 0;
}

TEST(HighDensityScreen, SkinImagesAreDrawnAtTwiceTheSize) {
    App();
    // The loader: a skin image with a double-size one beside it, and one without.
    const QImage ok = LoadSkinImage("ok2.png", 2.0), okSmall = LoadSkinImage("ok2.png", 1.0);
    ASSERT_FALSE(ok.isNull());
    EXPECT_DOUBLE_EQ(ok.devicePixelRatio(), 2.0);
    EXPECT_EQ(ok.size(), okSmall.size() * 2);
    EXPECT_EQ(SkinSize(ok), okSmall.size());
    const QImage still = LoadSkinImage("video.bmp", 2.0);
    ASSERT_FALSE(still.isNull()) << "no double-size still: the image as named";
    EXPECT_DOUBLE_EQ(still.devicePixelRatio(), 1.0);
    EXPECT_EQ(still.size(), QSize(296, 209));

    CZoReziveDlg dlg;
    dlg.show();
    ASSERT_DOUBLE_EQ(dlg.devicePixelRatioF(), 2.0);
    EXPECT_DOUBLE_EQ(dlg.Background().devicePixelRatio(), 2.0);
    EXPECT_EQ(dlg.Background().size(), QSize(1640, 1090));
    EXPECT_EQ(dlg.size(), QSize(820, 545));
    QApplication::processEvents();
    const QImage shot = dlg.grab().toImage();
    shot.save(DISCREEL_BINARY_DIR "/main-window-ratio-2-skin.png");
    ASSERT_EQ(shot.size(), QSize(1640, 1090));

    // Every skinned button keeps its place and size in window units and is
    // drawn with the detail of its double-size strip.
    const auto buttons = dlg.findChildren<CMyButton*>();
    ASSERT_FALSE(buttons.empty());
    int drawn = 0;
    for (CMyButton* b : buttons) {
        if (!b->isVisible()) continue;
        ++drawn;
        EXPECT_EQ(b->width(), b->FrameWidth()) << b->objectName().toStdString();
        const QRect at(b->mapTo(&dlg, QPoint(0, 0)), b->size());
        EXPECT_GT(DetailShare(shot, at), 0.02) << "button at " << at.x() << "," << at.y();
    }
    EXPECT_GT(drawn, 10);
    // So is the dialog's own background: the lower card's rounded corner.
    const QRect card = skin_layout::kMainLowerCard;
    EXPECT_GT(DetailShare(shot, QRect(card.topLeft() - QPoint(2, 2), QSize(14, 14))), 0.02);
}

}  // namespace
