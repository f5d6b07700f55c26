/*
 * Drives the preferences dialog through its skin buttons and accessors. It checks that the dialog
 * opens on the general page filled from a Preferences value and switches between the general and
 * options pages. Screenshots show its captions sitting on their fields' lines, and on OK only the
 * values the user changed are written back to both the Preferences object and the registry key.
 * Cancel and close must leave both untouched, and a failed store keeps the dialog open. The folder
 * picker and opener are replaced by lambdas, so browse and open are checked without a real file
 * dialog or file manager.
 */
#include <QComboBox>
#include <QLineEdit>
#include <fstream>

#include "platform/win/registry.h"
#include "prefs_test_util.h"
#include "ui/prefs/preferences_dlg.h"
#include "ui/skin/my_button.h"
#include "ui/skin/my_static.h"

namespace {

// The same key string is given to the dialog, to RegKey::Open and to LoadPreferences, so a test
// can read back exactly what OK wrote.
const std::string kKey = "Software\\Discreel";
using D = CPreferencesDlg;

// SetUp moves every general-page value off its default, so a field showing the expected text
// proves it was filled from prefs and not from defaults.
class PreferencesDlgTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        prefs = DefaultPreferences();
        prefs.strOutFolder = "/media/out";
        prefs.strSnapFolder = "/media/snap";
        prefs.strImageType = "JPEG";
        prefs.strAction = "Shut Down";
        // 70 matches the "70%" entry of the usage combo and so gets selected; a value the list
        // does not offer leaves the combo with no selection (see
        // StoredValuesTheListsDoNotOfferSurviveOk).
        prefs.cpu_usage = 70;
    }
    // ASSERT_TRUE inside a void helper only returns from the helper, so the calling test goes on
    // after a missing button, with the id printed in the failure.
    void Click(D& dlg, int id) {
        auto* b = FindById<CMyButton>(&dlg, id);
        ASSERT_TRUE(b) << id;
        b->click();
    }
    Preferences prefs;
};

TEST_F(PreferencesDlgTest, ShowsTheCurrentValuesOnTheGeneralPage) {
    D dlg(prefs, kKey);
    // 575 by 440 is also the size skin_images_tests requires of the preferences background image.
    EXPECT_EQ(dlg.size(), QSize(575, 440)) << "sized to its background";
    // Page 0 is the general page and page 1 the options page, as the tab clicks in the next test
    // show.
    EXPECT_EQ(dlg.Page(), 0);
    EXPECT_EQ(dlg.OutFolderEdit()->text(), "/media/out");
    EXPECT_EQ(dlg.SnapFolderEdit()->text(), "/media/snap");
    EXPECT_EQ(dlg.ImageTypeCombo()->currentText(), "JPEG");
    EXPECT_EQ(dlg.ActionCombo()->currentText(), "Shut Down");
    EXPECT_EQ(dlg.UsageCombo()->currentText(), "70%");
    EXPECT_EQ(dlg.LanguageCombo()->currentText(), "English");
    EXPECT_EQ(dlg.SkinCombo()->currentText(), "Default");
    // Every entry is collected in order, so both the set of choices and their order are compared.
    QStringList types, actions, usages;
    for (int i = 0; i < dlg.ImageTypeCombo()->count(); ++i)
        types << dlg.ImageTypeCombo()->itemText(i);
    for (int i = 0; i < dlg.ActionCombo()->count(); ++i) actions << dlg.ActionCombo()->itemText(i);
    for (int i = 0; i < dlg.UsageCombo()->count(); ++i) usages << dlg.UsageCombo()->itemText(i);
    EXPECT_EQ(types, QStringList({"BMP", "JPEG", "GIF", "PNG"}));
    EXPECT_EQ(actions, QStringList({"No Action", "Shut Down"}));
    EXPECT_EQ(usages, QStringList({"50%", "60%", "70%", "80%", "90%", "100%"}));
    // The fields start at x 162, right of the caption column; the OK and snap open positions are
    // the same ones skin_images_tests lists for the preferences background.
    EXPECT_EQ(dlg.OutFolderEdit()->geometry(), QRect(162, 114, 200, 20));
    EXPECT_EQ(dlg.UsageCombo()->geometry(), QRect(162, 324, 200, 20));
    EXPECT_EQ(FindById<CMyButton>(&dlg, D::IDOK_BUTTON)->pos(), QPoint(405, 405));
    EXPECT_EQ(FindById<CMyButton>(&dlg, D::IDC_SNAP_OPEN)->pos(), QPoint(452, 140));
}

TEST_F(PreferencesDlgTest, PagesShowTheirOwnControls) {
    D dlg(prefs, kKey);
    dlg.show();
    auto* general = FindById<CMyButton>(&dlg, D::IDC_GENERAL);
    auto* options = FindById<CMyButton>(&dlg, D::IDC_OPTIONS);
    // Checks that exactly one page's controls are visible and that only its tab button is latched;
    // isVisible is only meaningful after dlg.show(), since children of a hidden window all report
    // invisible.
    auto visible = [&](bool generalPage) {
        for (QWidget* w :
             {(QWidget*)dlg.OutFolderEdit(), (QWidget*)dlg.SnapFolderEdit(),
              (QWidget*)dlg.ImageTypeCombo(), (QWidget*)dlg.ActionCombo(),
              (QWidget*)dlg.UsageCombo(), (QWidget*)FindById<CMyButton>(&dlg, D::IDC_OUT_BROWSE),
              (QWidget*)FindById<CMyButton>(&dlg, D::IDC_SNAP_OPEN)})
            EXPECT_EQ(w->isVisible(), generalPage);
        for (QWidget* w : {(QWidget*)dlg.LanguageCombo(), (QWidget*)dlg.SkinCombo()})
            EXPECT_EQ(w->isVisible(), !generalPage);
        EXPECT_EQ(general->IsLatched(), generalPage);
        EXPECT_EQ(options->IsLatched(), !generalPage);
    };
    visible(true);
    // Shoot saves a screenshot under this name and returns it as an image, which later tests
    // sample.
    Shoot(&dlg, "preferences-general");
    Click(dlg, D::IDC_OPTIONS);
    EXPECT_EQ(dlg.Page(), 1);
    visible(false);
    Shoot(&dlg, "preferences-options");
    // A click on the tab that is already latched must neither unlatch it nor move to another page.
    Click(dlg, D::IDC_OPTIONS);  // the page already shown: nothing changes
    EXPECT_EQ(dlg.Page(), 1);
    visible(false);
    Click(dlg, D::IDC_GENERAL);
    EXPECT_EQ(dlg.Page(), 0);
    visible(true);
}

TEST_F(PreferencesDlgTest, TheGeneralPageIsDrawnOverTheBackgroundWithItsCaptions) {
    D dlg(prefs, kKey);
    // (500, 300) is right of the fields and their browse and open buttons and below their rows, so
    // only the page shows there. 208, 211, 217 is the colour skin_images_tests requires of the
    // page images.
    const QImage shot = Shoot(&dlg, "preferences");
    // Inside the page and away from any control: the page's own colour.
    EXPECT_EQ(QColor(shot.pixel(500, 300)), QColor(208, 211, 217));
    // A caption is drawn: its box holds pixels darker than the page.
    bool ink = false;
    // Scans the caption box left of the output folder edit (x 60 to 139, rows 114 to 133, the
    // edit's own rows); any pixel with gray below 120 counts as drawn ink.
    for (int x = 60; x < 140 && !ink; ++x)
        for (int y = 114; y < 134 && !ink; ++y) ink = qGray(shot.pixel(x, y)) < 120;
    EXPECT_TRUE(ink) << "\"Output Folder\" is not drawn";
}

// Each field's caption stands on the field's line: the middle of its letters
// within a pixel and a half of the middle of the field's own text.
TEST_F(PreferencesDlgTest, CaptionsStandOnTheLineOfTheirFields) {
    // The dialog is not shown here; Click and Shoot work on it directly.
    D dlg(prefs, kKey);
    // Rows of dark ink between x0 and x1 near the field; their middle.
    auto inkMiddle = [](const QImage& shot, int x0, int x1, const QRect& field) {
        // top and bottom stay -1 until a dark row is met. The first dark row sets top and each
        // later one moves bottom, so the middle spans all ink rows from 8 pixels above to 8 pixels
        // below the given rect.
        int top = -1, bottom = -1;
        for (int y = field.top() - 8; y <= field.bottom() + 8; ++y)
            for (int x = x0; x < x1; ++x)
                if (qGray(shot.pixel(x, y)) < 90) {
                    if (top < 0) top = y;
                    bottom = y;
                    // Leaves the x loop at the first dark pixel, because one pixel is enough to
                    // count the row.
                    break;
                }
        // -100 keeps the no-ink case far from any real middle, so EXPECT_NEAR fails instead of
        // matching by chance. For example, ink rows 118 to 127 give (118 + 127) / 2 = 122.5.
        return top < 0 ? -100.0 : (top + bottom) / 2.0;
    };
    // Each case names the page its field sits on and the x span searched for its caption; only
    // fields on the page just shown are measured.
    const struct {
        int page;
        QWidget* field;
        int captionX0, captionX1;
    } cases[] = {{0, dlg.OutFolderEdit(), 60, 155},  {0, dlg.SnapFolderEdit(), 60, 155},
                 {0, dlg.ImageTypeCombo(), 60, 155}, {0, dlg.ActionCombo(), 60, 155},
                 {0, dlg.UsageCombo(), 60, 155},     {1, dlg.LanguageCombo(), 60, 155},
                 {1, dlg.SkinCombo(), 60, 155}};
    for (int page : {0, 1}) {
        Click(dlg, page == 0 ? D::IDC_GENERAL : D::IDC_OPTIONS);
        const QImage shot = Shoot(&dlg, page == 0 ? "preferences-general" : "preferences-options");
        for (const auto& c : cases) {
            if (c.page != page) continue;
            const QRect f = c.field->geometry();
            SCOPED_TRACE(f.y());
            // The caption search stops 2 pixels left of the field, so the field's own border is
            // not taken for caption ink.
            const double caption = inkMiddle(shot, c.captionX0, std::min(c.captionX1, f.left() - 2), f);
            // The field's text is searched from 3 pixels inside its left edge. The rect is shrunk
            // by 8 at top and bottom, so inkMiddle's own 8-pixel margin brings the search back to
            // exactly the field's rows, and ink from neighbouring rows is left out.
            const double text = inkMiddle(shot, f.left() + 3, f.left() + 60, f.adjusted(0, 8, 0, -8));
            EXPECT_NEAR(caption, text, 1.5);
        }
    }
}

// The options page is two rows of one form: captions start at one x, the
// combos at another.
TEST_F(PreferencesDlgTest, TheOptionsPageLinesUpItsCaptionsAndCombos) {
    D dlg(prefs, kKey);
    Click(dlg, D::IDC_OPTIONS);
    const QImage shot = Shoot(&dlg, "preferences-options");
    // The first column of dark ink on each combo's line, left of the combo.
    auto inkStart = [&](QWidget* field) {
        for (int x = 40; x < field->x(); ++x)
            for (int y = field->y(); y < field->y() + field->height(); ++y)
                if (qGray(shot.pixel(x, y)) < 90) return x;
        return -1;
    };
    EXPECT_EQ(dlg.LanguageCombo()->x(), dlg.SkinCombo()->x());
    const int language = inkStart(dlg.LanguageCombo()), skin = inkStart(dlg.SkinCombo());
    // At least 58 keeps the caption off the page's left edge, and the two captions must start
    // within a pixel of each other.
    EXPECT_GE(language, 58);
    EXPECT_NEAR(language, skin, 1);
}

TEST_F(PreferencesDlgTest, OkStoresEveryChangedValueAndOnlyThose) {
    // Starting from defaults makes the three edits below the only values that differ, so anything
    // else found in the key would be a value written though unchanged.
    prefs = DefaultPreferences();  // nothing stored yet, all defaults
    D dlg(prefs, kKey);
    // Shown, so that isVisible can show the dialog closing on OK.
    dlg.show();
    dlg.SnapFolderEdit()->setText("/srv/snaps");
    dlg.ActionCombo()->setCurrentText("Shut Down");
    dlg.UsageCombo()->setCurrentText("100%");
    Click(dlg, D::IDOK_BUTTON);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());

    EXPECT_EQ(prefs.strSnapFolder, "/srv/snaps");
    EXPECT_EQ(prefs.strAction, "Shut Down");
    EXPECT_EQ(prefs.cpu_usage, 100);
    auto key = RegKey::Open(kKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryString("strSnapFolder"), "/srv/snaps");
    EXPECT_EQ(key->QueryString("strAction"), "Shut Down");
    EXPECT_EQ(key->QueryDword("cpu_usage"), 100u);
    // The out folder and image type were left alone, so the key holds no value for them, and
    // QueryString gives an empty result.
    EXPECT_FALSE(key->QueryString("strOutFolder")) << "unchanged values are not written";
    EXPECT_FALSE(key->QueryString("strImageType"));

    Preferences loaded;
    // A fresh load returns the three stored values and, for the out folder that was never written,
    // the default, which is the home folder.
    LoadPreferences(loaded, kKey);
    EXPECT_EQ(loaded.strSnapFolder, "/srv/snaps");
    EXPECT_EQ(loaded.strAction, "Shut Down");
    EXPECT_EQ(loaded.cpu_usage, 100);
    EXPECT_EQ(loaded.strOutFolder, home.string());
}

TEST_F(PreferencesDlgTest, CancelAndCloseDiscardEverything) {
    // Runs once for the cancel button and once for the close button; each pass builds a new dialog
    // over the same prefs and compares it with a copy taken before.
    for (int button : {int(D::IDCANCEL_BUTTON), int(D::IDC_CLOSE)}) {
        const Preferences before = prefs;
        D dlg(prefs, kKey);
        // The picker stub returns a fixed folder without showing anything, so browse really
        // changes the edit before the dialog is dismissed.
        dlg.SetFolderPicker([](const QString&) { return QString("/picked"); });
        dlg.show();
        Click(dlg, D::IDC_OUT_BROWSE);
        EXPECT_EQ(dlg.OutFolderEdit()->text(), "/picked");
        dlg.SnapFolderEdit()->setText("/other");
        dlg.ImageTypeCombo()->setCurrentText("GIF");
        dlg.ActionCombo()->setCurrentText("No Action");
        dlg.UsageCombo()->setCurrentText("50%");
        Click(dlg, button);
        EXPECT_EQ(dlg.result(), QDialog::Rejected) << button;
        EXPECT_FALSE(dlg.isVisible()) << button;
        EXPECT_EQ(prefs.strOutFolder, before.strOutFolder) << button;
        EXPECT_EQ(prefs.strSnapFolder, before.strSnapFolder) << button;
        EXPECT_EQ(prefs.strImageType, before.strImageType) << button;
        EXPECT_EQ(prefs.strAction, before.strAction) << button;
        EXPECT_EQ(prefs.cpu_usage, before.cpu_usage) << button;
        // No registry file exists at all afterwards, so nothing was written, not even unchanged
        // values.
        EXPECT_FALSE(std::filesystem::exists(RegistryFile())) << button;
    }
}

TEST_F(PreferencesDlgTest, BrowseFillsTheEditAndOpenShowsItsFolder) {
    D dlg(prefs, kKey);
    QStringList starts, opened;
    QString answer = "/chosen/snaps";
    // Records the folder each picker call starts from; an empty answer stands for a cancelled
    // picker.
    dlg.SetFolderPicker([&](const QString& start) {
        starts << start;
        return answer;
    });
    dlg.SetOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    dlg.show();
    Click(dlg, D::IDC_SNAP_BROWSE);
    EXPECT_EQ(dlg.SnapFolderEdit()->text(), "/chosen/snaps");
    EXPECT_EQ(dlg.OutFolderEdit()->text(), "/media/out");
    // After this the picker returns empty, and the edit must keep its text.
    answer.clear();  // the user cancels the picker
    Click(dlg, D::IDC_OUT_BROWSE);
    EXPECT_EQ(dlg.OutFolderEdit()->text(), "/media/out");
    // Each picker starts at the folder currently in its own edit: first the snap folder, then the
    // out folder.
    EXPECT_EQ(starts, QStringList({"/media/snap", "/media/out"}));
    EXPECT_EQ(prefs.strSnapFolder, "/media/snap") << "nothing is kept before OK";

    // Open uses the edit's current text, not the stored value, so a typed folder opens even before
    // OK.
    dlg.OutFolderEdit()->setText("/typed");
    Click(dlg, D::IDC_OUT_OPEN);
    Click(dlg, D::IDC_SNAP_OPEN);
    EXPECT_EQ(opened, QStringList({"/typed", "/chosen/snaps"}));
}

TEST_F(PreferencesDlgTest, StoredValuesTheListsDoNotOfferSurviveOk) {
    // None of these three is offered by the combos, so each combo shows no selection (index -1).
    prefs.strImageType = "TIFF";
    prefs.strAction = "Reboot";
    prefs.cpu_usage = 55;
    D dlg(prefs, kKey);
    EXPECT_EQ(dlg.ImageTypeCombo()->currentIndex(), -1);
    EXPECT_EQ(dlg.ActionCombo()->currentIndex(), -1);
    EXPECT_EQ(dlg.UsageCombo()->currentIndex(), -1);
    dlg.show();
    // OK with the combos untouched counts as no change: the stored values stay in prefs, and the
    // key gets no value for them.
    Click(dlg, D::IDOK_BUTTON);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(prefs.strImageType, "TIFF");
    EXPECT_EQ(prefs.strAction, "Reboot");
    EXPECT_EQ(prefs.cpu_usage, 55);
    auto key = RegKey::Open(kKey);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->QueryString("strImageType"));
    EXPECT_FALSE(key->QueryDword("cpu_usage"));
}

TEST_F(PreferencesDlgTest, OkKeepsTheDialogOpenWhenNothingCanBeStored) {
    // Points XDG_CONFIG_HOME at a plain file, so no folder can be made under it and storing on OK
    // fails.
    std::ofstream(root / "a-file") << "not a folder";
    ::setenv("XDG_CONFIG_HOME", (root / "a-file").c_str(), 1);
    const Preferences before = prefs;
    D dlg(prefs, kKey);
    dlg.show();
    dlg.SnapFolderEdit()->setText("/srv/snaps");
    Click(dlg, D::IDOK_BUTTON);
    // On a failed store the dialog stays open and not accepted, prefs keeps its old folder, the
    // edit keeps the user's text, and messages stays empty.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(prefs.strSnapFolder, before.strSnapFolder);
    EXPECT_EQ(dlg.SnapFolderEdit()->text(), "/srv/snaps") << "the edit is not lost";
    EXPECT_TRUE(messages.empty());
}

}  // namespace
