/*
 * Tests the profiles library against XML written into a temporary directory: ProfileXml,
 * FullChildren and Catalogue build a Formats document, and the CatalogueFile fixture loads it into
 * a ProfileCatalogue and reads profile 0 back. The cases fix how the catalogue reads children only
 * in a fixed order, derives HasVideo and HasAudio from what it found, cuts long values to their
 * fixed-size fields on character boundaries, indexes Profile elements, chooses a default, and
 * keeps its old contents when a load fails. Further tests cover the data-folder search of
 * LoadDefault, ParseDecimal, the value$text choice lists, and the Set.xml title and home page.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "profiles/profile.h"
#include "../fixtures/temp_dir.h"

using namespace profiles;
using fixtures::TempDir;

namespace {

// Builds a Profile element from (child, value) pairs in the given order.
std::string ProfileXml(const std::vector<std::pair<std::string, std::string>>& children) {
    // Values are inserted without escaping, so callers must pass text that is valid inside an
    // attribute.
    std::string x = "  <Profile>\n";
    for (const auto& [name, value] : children) x += "    <" + name + " value=\"" + value + "\"/>\n";
    return x + "  </Profile>\n";
}

// Lists every child in the order the catalogue reads them. Tests refer to entries by position: 0
// ProfileName, 1 FormatExt, 2 VideoCodecName, 6 VideoBitRate, 7 AudioCodecName, 8 SampleRate, 10
// Channel.
std::vector<std::pair<std::string, std::string>> FullChildren(const std::string& name) {
    return {{"ProfileName", name},
            {"FormatExt", ".flv"},
            {"VideoCodecName", "flv"},
            {"Width", "480"},
            {"Height", "360"},
            {"FrameRate", "29970"},
            {"VideoBitRate", "800000"},
            {"AudioCodecName", "libmp3lame"},
            {"SampleRate", "44100"},
            {"AudioBitRate", "128000"},
            {"Channel", "2"},
            {"Resolutions", "320*240,480*360"},
            {"FrameRates", "25000$25,29970$29.97"},
            {"VideoCodecs", "flv$FLV1"},
            {"VideoBitRates", "800000$800 kbps"},
            {"SampleRates", "44100,22050"},
            {"Channels", "2$Stereo,1$Mono"},
            {"AudioCodecs", "libmp3lame$MP3"},
            {"AudioBitRates", "128000$128 kbps"}};
}

// Wraps already formed fragments, Profile elements or any others, in a single Formats root.
std::string Catalogue(const std::vector<std::string>& profiles) {
    std::string x = "<?xml version=\"1.0\"?>\n<Formats>\n";
    for (const auto& p : profiles) x += p;
    return x + "</Formats>\n";
}

class CatalogueFile : public ::testing::Test {
  protected:
    // Loads a catalogue holding just these profiles and returns profile `index`.
    FormatProfile LoadOne(const std::vector<std::pair<std::string, std::string>>& children) {
        FormatProfile p;
        // Filling with 0xCC makes any field the loader leaves unwritten show up as garbage rather
        // than as a plausible zero.
        std::memset(&p, 0xCC, sizeof p);
        // Each call overwrites Format.xml in the fixture's directory, and the load replaces
        // whatever the catalogue held before.
        EXPECT_TRUE(catalogue.Load(dir.Write("Format.xml", Catalogue({ProfileXml(children)}))));
        EXPECT_TRUE(catalogue.FindByIndex(0, p));
        return p;
    }
    TempDir dir;
    ProfileCatalogue catalogue;
};

TEST_F(CatalogueFile, ReadsEveryFieldOfACompleteProfile) {
    FormatProfile p = LoadOne(FullChildren("Flash 480"));
    const EncoderSettings& s = p.Settings;
    EXPECT_EQ(p.Index, 0);
    // ProfileName and the choice lists are UTF-16 fields read back through FieldUtf8, while the
    // codec names in Settings are narrow C strings.
    EXPECT_EQ(FieldUtf8(p.ProfileName), "Flash 480");
    EXPECT_EQ(FieldUtf8(p.FormatExt), ".flv");
    // HasVideo and HasAudio are not children in the XML; the loader derives them from which
    // children it read.
    EXPECT_EQ(s.HasVideo, 1);
    EXPECT_EQ(s.HasAudio, 1);
    EXPECT_STREQ(s.VideoCodecName, "flv");
    EXPECT_EQ(s.Width, 480);
    EXPECT_EQ(s.Height, 360);
    EXPECT_EQ(s.FrameRate, 29970);
    EXPECT_EQ(s.VideoBitRate, 800000);
    EXPECT_STREQ(s.AudioCodecName, "libmp3lame");
    EXPECT_EQ(s.SampleRate, 44100);
    EXPECT_EQ(s.AudioBitRate, 128000);
    EXPECT_EQ(s.Channel, 2);
    EXPECT_EQ(FieldUtf8(p.Resolutions), "320*240,480*360");
    EXPECT_EQ(FieldUtf8(p.FrameRates), "25000$25,29970$29.97");
    EXPECT_EQ(FieldUtf8(p.VideoCodecs), "flv$FLV1");
    EXPECT_EQ(FieldUtf8(p.VideoBitRates), "800000$800 kbps");
    EXPECT_EQ(FieldUtf8(p.SampleRates), "44100,22050");
    EXPECT_EQ(FieldUtf8(p.Channels), "2$Stereo,1$Mono");
    EXPECT_EQ(FieldUtf8(p.AudioCodecs), "libmp3lame$MP3");
    EXPECT_EQ(FieldUtf8(p.AudioBitRates), "128000$128 kbps");
}

TEST_F(CatalogueFile, ChildrenOutOfOrderReadAsAbsent) {
    auto c = FullChildren("swapped");
    // Channel moved before SampleRate: SampleRate and AudioBitRate are still found
    // after it, but Channel is then searched only after AudioBitRate.
    auto channel = c[10];
    c.erase(c.begin() + 10);
    c.insert(c.begin() + 8, channel);
    FormatProfile p = LoadOne(c);
    // The missing Channel alone clears HasAudio, while SampleRate and AudioBitRate keep their
    // values.
    EXPECT_EQ(p.Settings.HasAudio, 0);
    EXPECT_EQ(p.Settings.Channel, 0);
    EXPECT_EQ(p.Settings.SampleRate, 44100);
    EXPECT_EQ(p.Settings.AudioBitRate, 128000);
    EXPECT_EQ(p.Settings.HasVideo, 1);
    EXPECT_EQ(FieldUtf8(p.AudioBitRates), "128000$128 kbps") << "later children still read";
}

TEST_F(CatalogueFile, AbsentAndEmptyChildren) {
    // Each case drops, empties or strips one child and gives the HasVideo and HasAudio values that
    // must result.
    struct Case {
        const char* label;
        const char* child;
        const char* value;  // nullptr: remove the child; "-": keep it without value
        int hasVideo, hasAudio;
    };
    // An empty codec name, or a missing Width, VideoBitRates, SampleRate or AudioBitRates, clears
    // only its own stream's flag. A Width child without a value attribute keeps both flags and
    // reads as 0, and a missing ProfileName affects neither flag.
    const Case cases[] = {
        {"empty video codec", "VideoCodecName", "", 0, 1},
        {"empty audio codec", "AudioCodecName", "", 1, 0},
        {"no Width", "Width", nullptr, 0, 1},
        {"no VideoBitRates", "VideoBitRates", nullptr, 0, 1},
        {"no SampleRate", "SampleRate", nullptr, 1, 0},
        {"no AudioBitRates", "AudioBitRates", nullptr, 1, 0},
        {"Width without value", "Width", "-", 1, 1},
        {"no ProfileName", "ProfileName", nullptr, 1, 1},
    };
    for (const auto& k : cases) {
        auto c = FullChildren("p");
        // Built by hand rather than with ProfileXml, because ProfileXml cannot write a child
        // without a value attribute.
        std::string xml = "  <Profile>\n";
        for (const auto& [name, value] : c) {
            if (name != k.child) {
                xml += "    <" + name + " value=\"" + value + "\"/>\n";
            } else if (k.value && std::string(k.value) == "-") {
                xml += "    <" + name + "/>\n";
            } else if (k.value) {
                xml += "    <" + name + " value=\"" + k.value + "\"/>\n";
            }
        }
        xml += "  </Profile>\n";
        // Every iteration loads into the same catalogue, relying on Load to replace the previous
        // case's profile.
        ASSERT_TRUE(catalogue.Load(dir.Write("Format.xml", Catalogue({xml})))) << k.label;
        FormatProfile p;
        ASSERT_TRUE(catalogue.FindByIndex(0, p));
        EXPECT_EQ(p.Settings.HasVideo, k.hasVideo) << k.label;
        EXPECT_EQ(p.Settings.HasAudio, k.hasAudio) << k.label;
        // Height is read whether the altered child comes before it or after it, so a gap does not
        // stop the reads that follow.
        EXPECT_EQ(p.Settings.Height, 360) << k.label << ": the other values are still read";
        if (std::string(k.child) == "Width") {
            EXPECT_EQ(p.Settings.Width, 0) << k.label;
        }
        if (std::string(k.child) == "ProfileName") {
            EXPECT_EQ(p.ProfileName[0], 0) << k.label;
        }
    }
}

TEST_F(CatalogueFile, ConstantQualityIsAnOptionalChildAfterTheBitRate) {
    // A file without it (every older one) reads as before, quality 0.
    FormatProfile old = LoadOne(FullChildren("old"));
    // With no VideoQuality child, the quality stays 0 and constant quality stays off.
    EXPECT_EQ(old.Settings.VideoQuality, 0);
    EXPECT_FALSE(UsesConstantQuality(old.Settings));

    // at is the position in FullChildren where VideoQuality is inserted: 7 puts it right after
    // VideoBitRate at index 6, and 6 puts it right before.
    struct Case {
        const char* label;
        std::size_t at;  // inserted before this child
        const char* bitRate;
        int quality;
        bool constantQuality;
    } cases[] = {
        {"after VideoBitRate, bit rate 0", 7, "0", 20, true},
        {"after VideoBitRate, a bit rate wins", 7, "800000", 20, false},
        {"before VideoBitRate: out of order, absent", 6, "0", 0, false},
    };
    // Constant quality holds only when VideoQuality was read in its place and the bit rate is 0; a
    // nonzero bit rate wins even with a quality of 20.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        auto c = FullChildren("q");
        // c[6] is VideoBitRate. It is changed before the insert, while index 6 still names it.
        c[6].second = k.bitRate;
        c.insert(c.begin() + long(k.at), {"VideoQuality", "20"});
        FormatProfile p = LoadOne(c);
        EXPECT_EQ(p.Settings.VideoQuality, k.quality);
        EXPECT_EQ(UsesConstantQuality(p.Settings), k.constantQuality);
        // Nothing else moves: the children after it are all still found.
        EXPECT_EQ(p.Settings.HasVideo, 1);
        EXPECT_EQ(p.Settings.HasAudio, 1);
        EXPECT_EQ(p.Settings.Channel, 2);
        EXPECT_EQ(FieldUtf8(p.AudioBitRates), "128000$128 kbps");
    }
}

TEST_F(CatalogueFile, LongValuesAreCutToTheirFieldsAsValidText) {
    auto c = FullChildren(std::string(200, 'n'));
    // An 11-character FormatExt keeps 7 characters and a 22-byte VideoCodecName keeps 15, as the
    // checks below show.
    c[1].second = ".abcdefghij";
    c[2].second = "libverylongencodername";
    // 157 ASCII characters and then a character outside the BMP, whose surrogate
    // pair would straddle the 159-unit limit.
    std::string name = std::string(158, 'x') + "\xF0\x9F\x98\x80";
    c[0].second = name;
    // A two-byte UTF-8 character across the 15-byte limit of the codec name.
    c[7].second = std::string(14, 'a') + "\xC3\xA9";
    FormatProfile p = LoadOne(c);
    EXPECT_EQ(FieldUtf8(p.FormatExt), ".abcdef");
    EXPECT_STREQ(p.Settings.VideoCodecName, "libverylongenco");
    // The 158 x's fill units 1 to 158. The surrogate pair would need units 159 and 160, so the
    // whole pair is dropped rather than leaving half of it.
    EXPECT_EQ(FieldUtf8(p.ProfileName), std::string(158, 'x'));
    // The 14 a's leave room for only one more byte, too few for the two-byte character, so the
    // whole character is dropped.
    EXPECT_EQ(std::string(p.Settings.AudioCodecName), std::string(14, 'a'));
}

TEST_F(CatalogueFile, IndexCountsProfileElementsOnlyAndDefaultIsIndexOne) {
    // The Other element between the profiles is skipped and the empty Profile still counts, so
    // three entries get indices 0, 1 and 2 in document order.
    std::string doc = Catalogue({ProfileXml(FullChildren("first")), "  <Other value=\"x\"/>\n",
                                 ProfileXml(FullChildren("second")), ProfileXml({})});
    ASSERT_TRUE(catalogue.Load(dir.Write("Format.xml", doc)));
    ASSERT_EQ(catalogue.Count(), 3u);
    std::vector<std::string> names;
    std::vector<int> indices;
    catalogue.ForEach([&](const FormatProfile& p) {
        names.push_back(FieldUtf8(p.ProfileName));
        indices.push_back(p.Index);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", ""}));
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
    FormatProfile p;
    // With more than one profile, the default is the entry at index 1, here second.
    ASSERT_TRUE(catalogue.GetDefaultProfile(p));
    EXPECT_EQ(FieldUtf8(p.ProfileName), "second");
    ASSERT_TRUE(catalogue.FindByIndex(2, p));
    EXPECT_EQ(p.Settings.HasVideo, 0) << "an empty Profile still becomes an entry";
    EXPECT_EQ(p.Settings.HasAudio, 0);
    // An index past the end reports failure instead of returning a profile.
    EXPECT_FALSE(catalogue.FindByIndex(3, p));

    // Loading again replaces rather than doubles the entries.
    ASSERT_TRUE(catalogue.Load(dir.path() + "/Format.xml"));
    EXPECT_EQ(catalogue.Count(), 3u);
}

TEST_F(CatalogueFile, SingleProfileBecomesTheDefault) {
    ASSERT_TRUE(
        catalogue.Load(dir.Write("Format.xml", Catalogue({ProfileXml(FullChildren("only"))}))));
    FormatProfile p;
    // With a single profile there is no index 1, so the default falls back to index 0.
    EXPECT_FALSE(catalogue.FindByIndex(1, p));
    ASSERT_TRUE(catalogue.GetDefaultProfile(p));
    EXPECT_EQ(p.Index, 0);
    EXPECT_EQ(FieldUtf8(p.ProfileName), "only");

    ProfileCatalogue empty;
    // An empty catalogue has no default.
    EXPECT_FALSE(empty.GetDefaultProfile(p));
}

TEST_F(CatalogueFile, BadFileFailsAndLeavesTheCatalogueAsItWas) {
    ASSERT_TRUE(
        catalogue.Load(dir.Write("good.xml", Catalogue({ProfileXml(FullChildren("kept"))}))));
    // Each document fails as a whole: two root elements, an unclosed element, and no content at
    // all.
    const std::pair<const char*, std::string> bad[] = {
        {"two top-level elements",
         "<Formats>" + ProfileXml(FullChildren("x")) + "</Formats><More/>"},
        {"unclosed Profile", "<Formats><Profile><ProfileName value=\"x\"/></Formats>"},
        {"empty file", ""},
    };
    for (const auto& [label, text] : bad) {
        // Every failed load must leave the one good profile in place.
        EXPECT_FALSE(catalogue.Load(dir.Write("bad.xml", text))) << label;
        FormatProfile p;
        ASSERT_EQ(catalogue.Count(), 1u) << label;
        ASSERT_TRUE(catalogue.FindByIndex(0, p));
        EXPECT_EQ(FieldUtf8(p.ProfileName), "kept") << label;
    }
    // A path that does not exist also fails without clearing the catalogue.
    EXPECT_FALSE(catalogue.Load(dir.path() + "/missing.xml"));
    EXPECT_EQ(catalogue.Count(), 1u);
}

// The shipped catalogue is found like every data file: a data folder of
// $XDG_DATA_DIRS before the working directory, which is searched last. (The
// tests' own environment has nothing beside the program or on XDG_DATA_DIRS.)
TEST(ProfileCatalogueInstance, LoadDefaultFallsBackToTheWorkingDirectoryLast) {
    TempDir dir;
    // The working-directory copy holds two profiles and the data-folder copy holds one; the name
    // of profile 0 tells which copy was loaded.
    dir.Write("Format.xml",
              Catalogue({ProfileXml(FullChildren("from cwd")), ProfileXml(FullChildren("b"))}));
    TempDir share;
    std::filesystem::create_directories(share.path() + "/discreel");
    const std::string shared = share.Write("discreel/Format.xml", Catalogue({ProfileXml(FullChildren("from share"))}));
    // getenv may return null, so an unset XDG_DATA_DIRS is saved as empty and restored as empty
    // rather than unset.
    const std::string oldDirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    std::string old = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Instance always returns the one shared catalogue, so the test clears it at the end and
    // leaves nothing behind for later tests.
    ProfileCatalogue& cat = ProfileCatalogue::Instance();
    EXPECT_EQ(&cat, &ProfileCatalogue::Instance());
    // Loaded without, with, and again without the data folder on the path.
    std::vector<std::string> firstNames;
    for (bool onPath : {false, true}) {
        // In the first round only the working directory holds a Format.xml. In the second round a
        // folder that does not exist comes first, so the search must pass over it and find
        // discreel/Format.xml under share.
        setenv("XDG_DATA_DIRS", (onPath ? "/nonexistent:" + share.path() : oldDirs).c_str(), 1);
        bool ok = cat.LoadDefault();
        FormatProfile p;
        // A failed load or a missing profile 0 records a marker, so the final comparison shows
        // which round went wrong.
        firstNames.push_back(ok && cat.FindByIndex(0, p) ? FieldUtf8(p.ProfileName) : "(not loaded)");
    }
    // The environment and the working directory are restored before the expectations, so a failing
    // check cannot leave them changed.
    setenv("XDG_DATA_DIRS", oldDirs.c_str(), 1);
    ASSERT_EQ(chdir(old.c_str()), 0);
    EXPECT_EQ(firstNames, (std::vector<std::string>{"from cwd", "from share"}));
    cat.Clear();
    EXPECT_EQ(cat.Count(), 0u);
}

TEST(ParseDecimal, SignedDecimalPrefix) {
    // Leading blanks and one sign are accepted and digits are read up to the first non-digit. Text
    // without digits, or a sign followed by a space, gives 0, and "0x10" stops after its 0.
    // Out-of-range values clamp to INT_MAX or INT_MIN.
    const std::pair<const char*, int> cases[] = {
        {"42", 42},
        {"  \t42", 42},
        {"-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"0x10", 0},
        {"29970", 29970},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
    };
    for (const auto& [text, value] : cases) {
        // The UTF-16 and the narrow overloads must agree on every case.
        EXPECT_EQ(ParseDecimal(Utf8ToUtf16(text)), value) << text;
        EXPECT_EQ(ParseDecimal(std::string_view(text)), value) << text;
    }
}

TEST(ChoiceList, MapsValuesAndTextsFirstMatchExactly) {
    // Entries are split on commas, and each entry at its first $ into value and text. An entry
    // without $ is its own text, the empty entry between C$x and 1$One is dropped, and d$ has an
    // empty text.
    const std::u16string list = u"a$Alpha,b,c$C$x,,1$One,1$Uno,2$One,d$";
    EXPECT_EQ(ChoiceTexts(list),
              (std::vector<std::u16string>{u"Alpha", u"b", u"C$x", u"One", u"Uno", u"One", u""}));
    EXPECT_EQ(ChoiceValues(list),
              (std::vector<std::u16string>{u"a", u"b", u"c", u"1", u"1", u"2", u"d"}));
    struct Case {
        std::u16string arg, textForValue, valueForText;
    };
    const Case cases[] = {
        {u"a", u"Alpha", u""},                       // "a" is a value, not a text
        {u"Alpha", u"", u"a"}, {u"b", u"b", u"b"},   // a bare entry is both
        {u"c", u"C$x", u""},                         // only the first "$" splits
        {u"C$x", u"", u"c"},   {u"1", u"One", u""},  // first match wins
        {u"One", u"", u"1"},   {u"B", u"", u""},     // case-sensitive
        {u"", u"", u"d"},  // "d$" shows an empty line, which maps back to d
        {u"alpha", u"", u""},
    };
    for (const auto& c : cases) {
        // Lookups compare whole strings, case-sensitive, and return the first matching entry, or
        // an empty string when nothing matches; so One maps back to 1, not 2.
        EXPECT_EQ(ChoiceTextForValue(list, c.arg), c.textForValue) << Utf16ToUtf8(c.arg);
        EXPECT_EQ(ChoiceValueForText(list, c.arg), c.valueForText) << Utf16ToUtf8(c.arg);
    }
    // An empty list yields no entries.
    EXPECT_TRUE(ChoiceTexts(u"").empty());
}

TEST(AppSettings, TitleAndUrlFromSetFile) {
    TempDir dir;
    // The attribute is entity-decoded, so &amp; reads back as &.
    LoadAppSettings(dir.Write("Set.xml",
                              "<Settings><Profile><Title value=\"Discreel &amp; Co\"/>"
                              "<Url value=\"file:///help.html\"/></Profile></Settings>"));
    EXPECT_EQ(AppTitle(), "Discreel & Co");
    EXPECT_EQ(HomePageUrl(), "file:///help.html");
    // A missing file, or a file missing a part, leaves the strings as they were.
    LoadAppSettings(dir.path() + "/absent.xml");
    EXPECT_EQ(AppTitle(), "Discreel & Co");
    LoadAppSettings(dir.Write("Set2.xml", "<S><Profile><Url value=\"http://x\"/></Profile></S>"));
    EXPECT_EQ(AppTitle(), "Discreel & Co");
    EXPECT_EQ(HomePageUrl(), "http://x");
    LoadAppSettings(dir.Write("Set3.xml", "<S><Profile><Title value=\"T\"/></Profile></S><S/>"));
    EXPECT_EQ(AppTitle(), "Discreel & Co") << "an ill-formed file is not read";
}

TEST(AppSettings, HomePageTargetForTheOpener) {
    TempDir dir;
    std::string page = dir.Write("page.html", "<html/>");
    struct Case {
        std::string url, target;
    };
    // Web and file URLs pass through unchanged, an existing absolute path becomes a file URL, and
    // a path that cannot be found gives an empty target.
    const Case cases[] = {
        {"https://example.org/discreel", "https://example.org/discreel"},
        {"file:///opt/x.html", "file:///opt/x.html"},
        {page, "file://" + page},  // an absolute file path
        {dir.path() + "/missing.html", ""},
        {"no-such-dir/none.html", ""},  // relative, found in no data directory
    };
    for (const auto& c : cases) {
        LoadAppSettings(dir.Write("Set.xml", "<S><Profile><Title value=\"T\"/><Url value=\"" +
                                                 c.url + "\"/></Profile></S>"));
        ASSERT_EQ(HomePageUrl(), c.url);
        EXPECT_EQ(HomePageTarget(), c.target) << c.url;
    }
    // A relative address is looked up like the data files; with no data folder
    // holding it, in the working directory.
    std::string old = std::filesystem::current_path().string();
    // The relative page.html resolves against this working directory, which is restored before the
    // check so that a failure cannot leave it changed.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    LoadAppSettings(dir.Write("Set.xml", "<S><Profile><Url value=\"page.html\"/></Profile></S>"));
    std::string target = HomePageTarget();
    ASSERT_EQ(chdir(old.c_str()), 0);
    EXPECT_EQ(target, "file://" + page);
}

}  // namespace
