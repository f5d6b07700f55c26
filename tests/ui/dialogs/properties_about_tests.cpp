/*
 * Tests three skinned dialogs: the stream properties dialog, the hyperlink control and the about
 * dialog. The properties tests build a stream table with Table, open a dialog on it and compare
 * each field's text with the expected string. The hyperlink tests drive enter, leave and mouse
 * events by hand and capture the opened address through an injected opener, so no browser is
 * started. The skin checks read screenshots, the dialog size, and the result each closing button
 * leaves behind. The about test loads the application settings before it builds the dialog,
 * because the home-page link is then compared with profiles::HomePageTarget().
 */
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include "prefs_test_util.h"
#include "profiles/profile.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/hyper_link.h"
#include "ui/dialogs/properties_dlg.h"
#include "ui/skin/my_button.h"
#include "ui/skin/my_static.h"

namespace {

using P = CProperties;

// Builds a table holding two streams of each kind asked for. The expected rates match 10,000,000
// divided by frameDuration: 10,000,000 / 333667 gives "29.970 fps" and 10,000,000 / 400000 gives
// "25.000 fps". A frameDuration of 0 leaves the frame-rate field empty.
StreamTable Table(bool video, bool audio, int channels = 2, int frameDuration = 333667) {
    StreamTable t;
    if (video) {
        t.videoCount = 2;
        // 720 and 480 give "720x480", and 6000000 gives "6000.00 kbps".
        t.video[0] = {0, 720, 480, 6000000, frameDuration};
        t.video[1] = {1, 352, 240, 1, 1};  // never shown: only the first counts
    }
    if (audio) {
        t.audioCount = 2;
        // 448000 gives "448.000 kbps" and 48000 gives "48000 Hz". The last field 0xBD together
        // with the second field 0x80 or 0x81 matches the track numbers 0xBD80 and 0xBD81 used in
        // ShowsTheChosenAudioTrack.
        t.audio[0] = {1, 0x80, 48000, std::int16_t(channels), 448000, 0xBD};
        // The mono 44100 Hz entry is shown only when track 0xBD81 is chosen.
        t.audio[1] = {2, 0x81, 44100, 1, 1, 0xBD};
    }
    return t;
}

class PropertiesTest : public GuiTest {};

TEST_F(PropertiesTest, ShowsTheFirstVideoAndAudioStream) {
    const struct {
        const char* name;
        StreamTable table;
        QString
            fields[6];  // resolution, video bit rate, frame rate, audio bit rate, rate, channels
    } cases[] = {
        {"both, 5.1",
         Table(true, true, 6),
         {"720x480", "6000.00 kbps", "29.970 fps", "448.000 kbps", "48000 Hz", "5.1"}},
        {"stereo, PAL rate",
         Table(true, true, 2, 400000),
         {"720x480", "6000.00 kbps", "25.000 fps", "448.000 kbps", "48000 Hz", "Channels Stereo"}},
        {"mono",
         Table(true, true, 1),
         {"720x480", "6000.00 kbps", "29.970 fps", "448.000 kbps", "48000 Hz", "Channel Mono"}},
        {"four channels",
         Table(true, true, 4),
         {"720x480", "6000.00 kbps", "29.970 fps", "448.000 kbps", "48000 Hz", "4 Channels"}},
        {"no audio", Table(true, false), {"720x480", "6000.00 kbps", "29.970 fps", "", "", ""}},
        {"no video",
         Table(false, true, 2),
         {"", "", "", "448.000 kbps", "48000 Hz", "Channels Stereo"}},
        {"no frame duration",
         Table(true, false, 2, 0),
         {"720x480", "6000.00 kbps", "", "", "", ""}},
    };
    // Kept in the same order as each case's fields array, so ids[i] pairs with fields[i].
    const int ids[6] = {P::IDC_RESOLUTION,    P::IDC_VIDEO_BITRATE, P::IDC_FRAME_RATE,
                        P::IDC_AUDIO_BITRATE, P::IDC_SAMPLE_RATE,   P::IDC_CHANNELS};
    for (const auto& c : cases) {
        // A fresh dialog is built for every case, so no field text carries over from the previous
        // table.
        P dlg(c.table);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(dlg.FieldText(ids[i]), c.fields[i]) << c.name << " " << ids[i];
    }
}

TEST_F(PropertiesTest, IsSkinnedAndEndsWithOkOrClose) {
    P dlg(Table(true, true, 6));
    EXPECT_EQ(dlg.size(), QSize(580, 430));
    const QImage shot = Shoot(&dlg, "properties");
    // The value is drawn where its field is.
    bool ink = false;
    // Scans the box from x 230 to 299 and y 94 to 109 for any pixel whose grey level is below 120,
    // that is, drawn text rather than background.
    for (int x = 230; x < 300 && !ink; ++x)
        for (int y = 94; y < 110 && !ink; ++y) ink = qGray(shot.pixel(x, y)) < 120;
    EXPECT_TRUE(ink);
    // Each button gets its own dialog, because a click closes the dialog that owns it.
    for (auto [id, result] : {std::pair{int(P::IDC_OK), QDialog::Accepted},
                              std::pair{int(P::IDC_CLOSE), QDialog::Rejected}}) {
        P d(Table(true, true));
        d.show();
        auto* b = FindById<CMyButton>(&d, id);
        ASSERT_TRUE(b);
        b->click();
        EXPECT_FALSE(d.isVisible()) << id;
        EXPECT_EQ(d.result(), result) << id;
    }
}

class HyperLinkTest : public GuiTest {};

TEST_F(HyperLinkTest, TakesItsTextOrAddressFromTheOther) {
    QWidget parent;
    // The text comes first and the address second, and the address also becomes the tooltip.
    CHyperLink both("Home", "https://example.org/", &parent);
    EXPECT_EQ(both.GetWindowText(), "Home");
    EXPECT_EQ(both.GetURL(), "https://example.org/");
    EXPECT_EQ(both.toolTip(), "https://example.org/");
    // With an empty address, the text is used as the address; the next constructor shows the
    // reverse case.
    CHyperLink noAddress("https://example.org/a", "", &parent);
    EXPECT_EQ(noAddress.GetURL(), "https://example.org/a");
    CHyperLink noText("", "https://example.org/b", &parent);
    EXPECT_EQ(noText.GetWindowText(), "https://example.org/b");
    EXPECT_TRUE(both.font().underline());
    EXPECT_EQ(both.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(HyperLinkTest, ColoursFollowHoverAndVisitsAndAClickOpensTheAddress) {
    QWidget parent;
    parent.resize(400, 100);
    CHyperLink link("Support", "https://example.org/support", &parent);
    link.move(10, 10);
    QStringList opened;
    link.SetOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    parent.show();
    // Blue marks a link that is neither hovered nor visited. Red marks a hovered link, and purple
    // (85, 26, 139) a visited one once the pointer leaves.
    EXPECT_EQ(link.TextColor(), QColor(0, 0, 255));
    // The local point (2, 2) plus the link's offset (10, 10) gives the window and screen point
    // (12, 12).
    QEnterEvent enter(QPointF(2, 2), QPointF(12, 12), QPointF(12, 12));
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.IsHovered());
    EXPECT_EQ(link.TextColor(), QColor(255, 0, 0));
    // The click lands inside the link's own rectangle and calls the opener once with the link's
    // address.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(opened, QStringList({"https://example.org/support"}));
    EXPECT_TRUE(link.IsVisited());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.IsHovered());
    EXPECT_EQ(link.TextColor(), QColor(85, 26, 139));
    // The text is drawn in the colour of its state.
    const QImage img = link.grab().toImage();
    bool purple = false;
    // Stops at the first pixel that exactly matches the visited colour anywhere in the grabbed
    // image.
    for (int x = 0; x < img.width() && !purple; ++x)
        for (int y = 0; y < img.height() && !purple; ++y)
            purple = QColor(img.pixel(x, y)) == QColor(85, 26, 139);
    EXPECT_TRUE(purple);
    QTest::mouseClick(&link, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_EQ(opened.size(), 1) << "only the left button follows the link";
}

TEST_F(HyperLinkTest, FitsItsTextKeepingTheEdgeItIsAlignedTo) {
    QWidget parent;
    const struct {
        Qt::Alignment align;
        int keptEdge;  // 0 left, 1 centre, 2 right
    } cases[] = {{Qt::AlignLeft, 0}, {Qt::AlignHCenter, 1}, {Qt::AlignRight, 2}};
    for (const auto& c : cases) {
        CHyperLink link(&parent);
        // From left 100 and width 300, QRect gives right = 100 + 300 - 1 = 399 and centre x = (100
        // + 399) / 2 = 249. That is why the check allows 1 pixel of tolerance around 250.
        link.setGeometry(100, 10, 300, 20);
        link.SetAlignment(c.align);
        link.SetWindowText("short");
        const QRect r = link.geometry();
        EXPECT_LT(r.width(), 300);
        // The fitted width is the text's advance plus 2 pixels.
        EXPECT_EQ(r.width(), link.fontMetrics().horizontalAdvance("short") + 2);
        const int edges[3] = {r.left(), r.center().x(), r.right()};
        const int expected[3] = {100, 250, 399};
        EXPECT_NEAR(edges[c.keptEdge], expected[c.keptEdge], 1) << c.keptEdge;
    }
}

class AboutTest : public GuiTest {};

TEST_F(PropertiesTest, ShowsTheChosenAudioTrack) {
    // The second entry is the chosen track; a track the title lacks shows the first.
    const StreamTable table = Table(true, true, 6);
    // 0xBD81 picks the second audio entry: mono at 44100 Hz. 0xBD85 matches no entry, so the first
    // entry (5.1) is shown.
    EXPECT_EQ(P(table, nullptr, 0xBD81).FieldText(P::IDC_CHANNELS), "Channel Mono");
    EXPECT_EQ(P(table, nullptr, 0xBD81).FieldText(P::IDC_SAMPLE_RATE), "44100 Hz");
    EXPECT_EQ(P(table, nullptr, 0xBD85).FieldText(P::IDC_CHANNELS), "5.1");
}

TEST_F(AboutTest, LinksLeadToTheHelpPageAndTheHomePage) {
    // Must run before CAboutDlg is built, so that the dialog and HomePageTarget() read the same
    // settings file.
    profiles::LoadAppSettings(DISCREEL_SOURCE_DIR "/data/Set.xml");
    CAboutDlg dlg;
    EXPECT_EQ(dlg.size(), QSize(440, 350));
    ASSERT_TRUE(dlg.SupportLink() && dlg.HomePageLink());
    EXPECT_TRUE(dlg.SupportLink()->GetURL().endsWith("help/index.html#support"));
    EXPECT_TRUE(dlg.SupportLink()->GetURL().startsWith("file://"));
    // The shipped address is the user guide, and is called so.
    ASSERT_TRUE(dlg.HomePageCaption());
    EXPECT_EQ(dlg.HomePageCaption()->GetWindowText(), "User guide:");
    EXPECT_EQ(dlg.HomePageLink()->GetWindowText(), "Open the user guide");
    EXPECT_EQ(dlg.HomePageLink()->GetURL(), QString::fromStdString(profiles::HomePageTarget()));
    EXPECT_TRUE(dlg.HomePageLink()->isEnabled());
    // The version the programs' --version prints, inside the dialog.
    ASSERT_TRUE(dlg.VersionLabel());
    // The version macro is joined to "Version " by string-literal concatenation at compile time.
    EXPECT_EQ(dlg.VersionLabel()->GetWindowText(), "Version " DISCREEL_PROJECT_VERSION);
    EXPECT_TRUE(dlg.rect().contains(dlg.VersionLabel()->geometry()));
    Shoot(&dlg, "about");
    for (auto [id, result] : {std::pair{int(CAboutDlg::IDC_OK), QDialog::Accepted},
                              std::pair{int(CAboutDlg::IDC_CLOSE), QDialog::Rejected}}) {
        CAboutDlg d;
        d.show();
        // Unlike the properties test, the button lookup is not checked here, so a missing id would
        // dereference null.
        FindById<CMyButton>(&d, id)->click();
        EXPECT_FALSE(d.isVisible()) << id;
        EXPECT_EQ(d.result(), result) << id;
    }
}

}  // namespace
