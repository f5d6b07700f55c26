/*
 * Checks LoadPreferences, SaveOutFolder and the combo search helpers against the registry file.
 * Loading gives the defaults (home folders, BMP, No Action, 100) when nothing usable is stored,
 * and values of the right type replace them one by one. Saving the output folder writes at once
 * and keeps the value in memory even when the write fails. The key name follows the application
 * title from the loaded profile settings, and loading the stored usage sets the framework's thread
 * budget. The combo tests fix the prefix search's order: it starts after entry 0, wraps, prefers
 * an exact match and ignores case.
 */
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/framework/thread_budget.h"
#include "platform/win/registry.h"
#include "prefs_test_util.h"
#include "profiles/profile.h"
#include "ui/prefs/combo_search.h"
#include "ui/prefs/preferences.h"

namespace {

const std::string kKey = "Software\\Discreel";

class PreferencesTest : public GuiTest {};

// Both folders default to the home folder that the fixture's home member names.
void ExpectDefaults(const Preferences& p, const std::string& home) {
    EXPECT_EQ(p.strOutFolder, home);
    EXPECT_EQ(p.strSnapFolder, home);
    EXPECT_EQ(p.strImageType, "BMP");
    EXPECT_EQ(p.strAction, "No Action");
    EXPECT_EQ(p.cpu_usage, 100);
}

TEST_F(PreferencesTest, WithoutStoredValuesTheDefaultsHold) {
    Preferences p;
    // Stale values in p must be overwritten by the defaults, not left in place.
    p.strOutFolder = "left over";
    p.cpu_usage = 90;
    LoadPreferences(p, kKey);
    ExpectDefaults(p, home.string());
    // With nothing stored, loading creates no registry file.
    EXPECT_FALSE(std::filesystem::exists(RegistryFile())) << "loading must not write";
}

TEST_F(PreferencesTest, StoredValuesReplaceTheDefaults) {
    {
        // The block ends the key's lifetime before LoadPreferences reads the file.
        auto key = RegKey::Create(kKey);
        ASSERT_TRUE(key);
        key->SetString("strOutFolder", "/media/out dir");
        key->SetString("strSnapFolder", "/media/snaps");
        key->SetString("strImageType", "GIF");
        key->SetString("strAction", "Shut Down");
        key->SetDword("cpu_usage", 80);
    }
    Preferences p;
    LoadPreferences(p, kKey);
    EXPECT_EQ(p.strOutFolder, "/media/out dir");
    EXPECT_EQ(p.strSnapFolder, "/media/snaps");
    EXPECT_EQ(p.strImageType, "GIF");
    EXPECT_EQ(p.strAction, "Shut Down");
    EXPECT_EQ(p.cpu_usage, 80);
}

TEST_F(PreferencesTest, ValuesOfTheWrongTypeOrInABrokenFileKeepTheirDefaults) {
    // Each case writes raw file text and then loads it; an empty outFolder means the default home
    // folder is expected.
    const struct {
        const char* name;
        std::string file;
        std::string outFolder;  // expected; "" = the default
    } cases[] = {
        {"types swapped",
         "[Software\\Discreel]\n\"strOutFolder\"=dword:00000001\n\"strSnapFolder\"=dword:2\n"
         "\"strImageType\"=dword:3\n\"strAction\"=dword:4\n\"cpu_usage\"=\"80\"\n",
         ""},
        {"binary junk", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ""},
        {"truncated in the middle of a value",
         "[Software\\Discreel]\n\"strOutFolder\"=\"/good\"\n\"cpu_usage\"=dwo", "/good"},
        {"another program's key only", "[Software\\Other]\n\"strOutFolder\"=\"/other\"\n", ""},
    };
    for (const auto& c : cases) {
        // The folder is made before every write, and trunc replaces the previous case's file.
        std::filesystem::create_directories(RegistryFile().parent_path());
        std::ofstream(RegistryFile(), std::ios::binary | std::ios::trunc) << c.file;
        Preferences p;
        LoadPreferences(p, kKey);
        // In the truncated case the complete value before the break, "/good", still loads, while
        // every later or broken value keeps its default.
        EXPECT_EQ(p.strOutFolder, c.outFolder.empty() ? home.string() : c.outFolder) << c.name;
        EXPECT_EQ(p.strSnapFolder, home.string()) << c.name;
        EXPECT_EQ(p.strImageType, "BMP") << c.name;
        EXPECT_EQ(p.strAction, "No Action") << c.name;
        EXPECT_EQ(p.cpu_usage, 100) << c.name;
    }
}

TEST_F(PreferencesTest, AFolderLongerThanOldPathLimitsIsReadBackWhole) {
    // Linux paths reach 4096 bytes; a stored folder must never fall back to the
    // default on the next start because it is long.
    std::string deep = "/media";
    while (deep.size() < 1500) deep += "/a folder with a long name";
    // Built up in 26-byte steps from "/media" until the path reaches at least 1500 bytes.
    Preferences saved = DefaultPreferences();
    ASSERT_TRUE(SaveOutFolder(saved, kKey, deep));
    Preferences p;
    LoadPreferences(p, kKey);
    EXPECT_EQ(p.strOutFolder, deep);
}

TEST_F(PreferencesTest, TheOutputFolderIsStoredAtOnceAndReadBack) {
    Preferences p = DefaultPreferences();
    ASSERT_TRUE(SaveOutFolder(p, kKey, "/srv/video out"));
    // SaveOutFolder updates the Preferences it is given as well as the key; a fresh load finds the
    // folder and leaves the snap folder at its default.
    EXPECT_EQ(p.strOutFolder, "/srv/video out");
    Preferences again;
    LoadPreferences(again, kKey);
    EXPECT_EQ(again.strOutFolder, "/srv/video out");
    EXPECT_EQ(again.strSnapFolder, home.string());
}

TEST_F(PreferencesTest, AFolderThatCannotBeStoredIsStillKeptForTheSession) {
    ::setenv("XDG_CONFIG_HOME", (root / "a-file").c_str(), 1);
    std::ofstream(root / "a-file") << "not a folder";
    Preferences p = DefaultPreferences();
    // The write fails and SaveOutFolder returns false, yet p holds the new folder for the rest of
    // the session.
    EXPECT_FALSE(SaveOutFolder(p, kKey, "/srv/out"));
    EXPECT_EQ(p.strOutFolder, "/srv/out");
}

TEST_F(PreferencesTest, TheKeyIsNamedAfterTheApplicationTitle) {
    const auto set = root / "Set.xml";
    std::ofstream(set)
        << "<S><Profile><Title value=\"My Ripper\"/><Url value=\"x\"/></Profile></S>";
    // The profile's Title becomes the key "Software\\" + title; SaveOutFolder and LoadPreferences
    // without arguments work on ThePreferences() under PreferencesKey().
    profiles::LoadAppSettings(set.string());
    EXPECT_EQ(PreferencesKey(), "Software\\My Ripper");
    ASSERT_TRUE(SaveOutFolder("/x"));
    EXPECT_EQ(ThePreferences().strOutFolder, "/x");
    // ReadRegistry gives the file's text; finding the section header proves which key name was
    // written.
    EXPECT_NE(ReadRegistry().find("[Software\\My Ripper]"), std::string::npos) << ReadRegistry();
    // Cleared first, so the "/x" that follows can only come from the load.
    ThePreferences().strOutFolder.clear();
    LoadPreferences();
    EXPECT_EQ(ThePreferences().strOutFolder, "/x");
}

// Conversions get the stored share of the cores, and the whole machine when
// nothing is stored; counted on four cores whatever this machine has.
TEST_F(PreferencesTest, TheStoredUsageSetsTheConversionsThreadsAndTheDefaultIsEveryCore) {
    const char* oldCores = std::getenv("DISCREEL_CORES");
    // The cores variable is copied before setenv, so it can be restored or removed afterwards.
    const std::string keepCores = oldCores ? oldCores : "";
    ::setenv("DISCREEL_CORES", "4", 1);
    const int oldBudget = framework::ThreadBudget();
    const struct {
        int stored;  // 0: nothing stored
        int threads;
    } cases[] = {{0, 4}, {100, 4}, {90, 3}, {70, 2}, {50, 2}};
    std::vector<int> got;
    for (const auto& c : cases) {
        // Removing the file makes each case start from nothing stored.
        std::filesystem::remove(RegistryFile());
        if (c.stored) {
            ASSERT_TRUE(RegKey::Create(PreferencesKey())->SetDword("cpu_usage", c.stored));
        }
        // The budget is set to 1 before each load, so a load that did not set it would show as 1.
        framework::SetThreadBudget(1);
        LoadPreferences();
        got.push_back(framework::ThreadBudget());
        EXPECT_EQ(ThePreferences().cpu_usage, c.stored ? c.stored : 100);
    }
    framework::SetThreadBudget(oldBudget);
    if (oldCores) ::setenv("DISCREEL_CORES", keepCores.c_str(), 1);
    else ::unsetenv("DISCREEL_CORES");
    // Results are gathered into got and compared only after the budget and the variable are
    // restored.
    EXPECT_EQ(got, (std::vector<int>{4, 4, 3, 2, 2}));
}

TEST_F(PreferencesTest, AnEmptyTitleKeepsTheValuesDirectlyUnderSoftware) {
    Preferences p = DefaultPreferences();
    // A trailing backslash with an empty title puts the values directly in the "Software" key.
    ASSERT_TRUE(SaveOutFolder(p, "Software\\", "/y"));
    EXPECT_EQ(RegKey::Open("Software")->QueryString("strOutFolder"), "/y");
    Preferences again;
    LoadPreferences(again, "Software\\");
    EXPECT_EQ(again.strOutFolder, "/y");
}

TEST_F(PreferencesTest, ComboSearchFindsByPrefixAfterTheFirstEntryAndWraps) {
    QComboBox combo;
    combo.addItems({"BMP", "JPEG", "GIF", "BMP2"});
    const struct {
        const char* text;
        int found;
    } cases[] = {
        {"BMP", 0},   // an equal entry wins over "BMP2", which the search meets first
        {"bm", 3},    // "BMP2" comes first when the search starts after entry 0
        {"bmp2", 3},  // case does not matter
        {"jp", 1},   {"GIF", 2},   {"", 1},  // an empty text takes the entry after the first
        {"PNG", -1}, {"BMPX", -1},
    };
    for (const auto& c : cases) {
        // Selection is reset to 2 before each search, so a failed search visibly leaves it there.
        combo.setCurrentIndex(2);
        EXPECT_EQ(SelectStringPrefix(&combo, c.text), c.found) << c.text;
        EXPECT_EQ(combo.currentIndex(), c.found >= 0 ? c.found : 2)
            << "no match leaves the selection: " << c.text;
    }
    QComboBox single;
    single.addItem("Default");
    // With one entry, the wrap brings the search back to entry 0 for both the empty text and a
    // prefix.
    EXPECT_EQ(FindStringPrefix(&single, ""), 0);
    EXPECT_EQ(FindStringPrefix(&single, "def"), 0);
    QComboBox none;
    // An empty combo finds nothing, even for the empty text.
    EXPECT_EQ(FindStringPrefix(&none, ""), -1);
}

}  // namespace
