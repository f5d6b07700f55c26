// The DVD catalogue: names, labels and the language table by their rules, the
// process-wide open DVD through its lifecycle, and the record of the authored
// discs judged against lsdvd and ffprobe.
#include "dvd/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/win/messages.h"

namespace {

using fixtures::Disc;
using json = nlohmann::json;

// Packs a two-letter code into one integer with the first letter in the high byte, so "en" becomes
// 0x656E; the label functions below take a language in this form.
constexpr std::int32_t Lang(const char* two) { return (std::int32_t(two[0]) << 8) | std::int32_t(two[1]); }

TEST(CatalogueNames, BuildAndParse) {
    // Title indices are zero-based while names are one-based and padded to two digits: index 0
    // gives Title_01 and index 31 gives Title_32.
    EXPECT_EQ(TitleName(0), "Title_01");
    EXPECT_EQ(TitleName(31), "Title_32");
    // Chapter names take the title index first and then the chapter index, both zero-based, so (2,
    // 11) reads Chapter_03_12.
    EXPECT_EQ(ChapterName(2, 11), "Chapter_03_12");
    EXPECT_EQ(OutputName("Title_02", ".flv"), "Title_02.flv");

    struct Case {
        const char* name;
        // An empty optional marks a name the parser must reject; a title-only name parses with
        // chapter -1.
        std::optional<EntryIndex> parsed;
    } cases[] = {
        {"Title_05", EntryIndex{4, -1}},
        {"Title_01", EntryIndex{0, -1}},
        {"Chapter_03_12", EntryIndex{2, 11}},
        {"Chapter_01_01", EntryIndex{0, 0}},
        {"Title_", std::nullopt},
        {"Title_00", std::nullopt},  // would be title -1
        {"Chapter_02", std::nullopt},
        {"My Title_03", std::nullopt},
        {"Song_01", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the name after the assertion shows which case failed.
    for (const Case& c : cases) EXPECT_EQ(ParseEntryName(c.name), c.parsed) << c.name;
    // Every name the catalogue builds reads back to its indices.
    for (int t : {0, 8, 31})
        for (int c : {0, 9, 63}) {
            // The chosen indices cross the padding boundaries: title 8 and chapter 9 become 09 and
            // 10, and 31 and 63 reach two-digit values 32 and 64. The extra parentheses keep the
            // braced initializer's comma from splitting the macro arguments.
            EXPECT_EQ(ParseEntryName(TitleName(t)), (EntryIndex{t, -1}));
            EXPECT_EQ(ParseEntryName(ChapterName(t, c)), (EntryIndex{t, c}));
        }
}

TEST(CatalogueNames, DurationText) {
    struct Case {
        double ms;
        const char* text;
    } cases[] = {
        {3723456.7, "01:02:03"}, {0, "00:00:00"},       {999.9, "00:00:00"},  {59999, "00:00:59"},
        {60000, "00:01:00"},     {5400000.9, "01:30:00"}, {-5, "00:00:00"},  {360000000, "100:00:00"},
    };
    // DurationText truncates to whole seconds rather than rounding, so 999.9 ms gives 00:00:00 and
    // 3723456.7 ms is 3723 s, which is 1 h 2 min 3 s. Negative input reads as zero, and hours are
    // not capped at two digits: 360000000 ms is 100 hours.
    for (const Case& c : cases) EXPECT_EQ(DurationText(c.ms), c.text) << c.ms;
    DvdTitleInfo title{};
    title.Duration = 5400000.9;
    // The millisecond count drops the fraction: 5400000.9 becomes 5400000.
    EXPECT_EQ(TitleDurationMs(title), 5400000);
}

TEST(CatalogueLabels, AudioAndSubtitleLabels) {
    struct Case {
        std::int32_t lang;
        int format, channels;
        const char* label;
    } cases[] = {
        {Lang("en"), 0, 5, "English(AC3 6ch)"},
        {Lang("en"), 1, 1, "English( 2ch)"},
        {Lang("fr"), 2, 1, "French(MP2 2ch)"},
        {Lang("de"), 3, 0, "German(MP2 2ch)"},
        {Lang("ja"), 4, 1, "Japanese(LPCM 2ch)"},
        {Lang("es"), 5, 5, "Spanish(DTS 6ch)"},
        {Lang("it"), 6, 5, "Italian( 6ch)"},
        {Lang("EN"), 0, 1, "English(AC3 2ch)"},
        {Lang("xx"), 0, 1, "(AC3 2ch)"},
        {0, 0, 1, "Unknown(AC3 2ch)"},
    };
    // The format code picks the word in the brackets, and codes 1 and 6 give no word, which leaves
    // a space before the channel count. Lookup ignores case ("EN" is English). An unknown code
    // such as "xx" gives an empty name, while language 0 gives "Unknown".
    for (const Case& c : cases) EXPECT_EQ(AudioTrackLabel(c.lang, c.format, c.channels), c.label) << c.label;
    // Only channel code 5 maps to six channels; every other code tested, including 0, maps to two,
    // as the German case above shows.
    for (int code : {0, 1, 2, 3, 4, 6, 7}) EXPECT_EQ(AudioChannelCount(code), 2) << code;
    EXPECT_EQ(AudioChannelCount(5), 6);
    EXPECT_EQ(SubtitleTrackLabel(Lang("de")), "German");
    // Subtitle labels follow the same language rule without a format suffix: unknown code empty,
    // zero "Unknown".
    EXPECT_EQ(SubtitleTrackLabel(Lang("zz")), "");
    EXPECT_EQ(SubtitleTrackLabel(0), "Unknown");
}

// The names DVD track labels have always shown for two-letter codes.
const char kTwoLetterNames[] =
    "aa Afar; ab Abkhazian; ae Avestan; af Afrikaans; ak Akan; am Amharic; an Aragonese; ar Arabic; "
    "as Assamese; av Avaric; ay Aymara; az Azerbaijani; be Belarusian; bg Bulgarian; bh Bihari; bi "
    "Bislama; bm Bambara; bn Bengali; bs Bosnian; ca Catalan; ce Chechen; ch Chamorro; cr Cree; cs "
    "Czech; cu Church Slavic; cv Chuvash; da Danish; de German; dv Divehi; dz Dzongkha; ee Ewe; el "
    "Greek, Modern (1453-); en English; eo Esperanto; es Spanish; et Estonian; eu Basque; ff Fulah; "
    "fi Finnish; fj Fijian; fo Faroese; fr French; gd Scottish Gaelic; gl Gallegan; gn Guarani; gu "
    "Gujarati; gv Manx; he Hebrew; hi Hindi; ho Hiri Motu; hr Croatian; ht Haitian; hu Hungarian; hy "
    "Armenian; hz Herero; ia Interlingua (International; id Indonesian; ie Interlingue; ii Sichuan "
    "Yi; ik Inupiaq; io Ido; is Icelandic; it Italian; ja Japanese; jv Javanese; ka Georgian; kg "
    "Kongo; ki Gikuyu; kj Kuanyama; kk Kazakh; kl Kalaallisut; kn Kannada; ko Korean; kr Kanuri; ks "
    "Kashmiri; ku Kurdish; kv Komi; kw Cornish; ky Kirghiz; la Latin; lb Letzeburgesch; lg Ganda; li "
    "Limburgan; ln Lingala; lt Lithuanian; lu Luba-Katanga; lv Latvian; mg Malagasy; mh Marshallese; "
    "mk Macedonian; ml Malayalam; mn Mongolian; mo Moldavian; mr Marathi; ms Malay; my Burmese; na "
    "Nauru; nb Bokmål, Norwegian; nd Ndebele, North; ne Nepali; ng Ndonga; nl Dutch; nn Norwegian "
    "Nynorsk; no Norwegian; nr Ndebele, South; nv Navaho, Navajo; ny Chewa; oc Provençal; oj Ojibwa; "
    "om Oromo; or Oriya; os Ossetian; pa Panjabi; pi Pali; pl Polish; ps Pushto; pt Portuguese; rm "
    "Raeto-Romance; rn Rundi; ro Romanian; ru Russian; sa Sanskrit; sc Sardinian; sd Sindhi; se "
    "Northern Sami; sg Sango; sk Slovak; sl Slovenian; sm Samoan; sn Shona; so Somali; sq Albanian; "
    "sr Serbian; ss Swati; su Sundanese; sv Swedish; sw Swahili; ta Tamil; te Telugu; th Thai; tl "
    "Tagalog; to Tonga (Tonga Islands); tr Turkish; ts Tsonga; tt Tatar; tw Twi; ty Tahitian; uk "
    "Ukrainian; ur Urdu; uz Uzbek; ve Venda; vi Vietnamese; vo Volapük; wa Walloon; yi Yiddish; za "
    "Chuang; zh Chinese";

// The list is split only on "; " because names themselves hold commas and parentheses; each pair
// is "cc Name", so the name starts at offset 3, after the code and one space.
TEST(CatalogueLanguages, TwoLetterNames) {
    std::string all = kTwoLetterNames;
    std::size_t start = 0, checked = 0;
    while (start < all.size()) {
        std::size_t end = all.find("; ", start);
        if (end == std::string::npos) end = all.size();
        std::string pair = all.substr(start, end - start);
        std::string code = pair.substr(0, 2), name = pair.substr(3);
        EXPECT_EQ(LanguageFromIso6391(code), name) << code;
        std::string upper = code;
        for (char& ch : upper) ch = char(std::toupper(ch));
        // The same lookup must succeed on the upper-case code.
        EXPECT_EQ(LanguageFromIso6391(upper), name) << upper;
        ++checked;
        // This skips the two-character separator; after the last pair, end equals the size, so
        // start passes it and the loop stops.
        start = end + 2;
    }
    // The count catches a list that was cut short, which would otherwise check fewer codes without
    // failing.
    EXPECT_EQ(checked, 157u);
}

TEST(CatalogueLanguages, ThreeLetterCodesAndMisses) {
    struct Case {
        const char* code;
        const char* name;
    } cases[] = {
        {"eng", "English"}, {"fre", "French"},  {"fra", "French"}, {"GER", "German"}, {"deu", "German"},
        {"chi", "Chinese"}, {"zho", "Chinese"}, {"cat", "Catalan"}, {"ina", "Interlingua (International"},
        {"glg", "Gallegan"}, {"mol", "Moldavian"}, {"xyz", ""},     {"en", ""},        {"", ""},
    };
    // Both the terminology codes (fra, deu, zho) and the bibliographic ones (fre, ger, chi)
    // resolve, case is ignored, and two-letter or empty input to the three-letter lookup gives an
    // empty name.
    for (const Case& c : cases) EXPECT_EQ(LanguageFromIso6392(c.code), c.name) << c.code;
    // A three-letter code handed to the two-letter lookup misses, as do lengths 0 and 1 and the
    // unknown "xx".
    for (const char* miss : {"", "e", "eng", "xx", "q"}) EXPECT_EQ(LanguageFromIso6391(miss), "") << miss;
}

// Every ISO 639-2 code that Debian's iso-codes lists, under its terminology and
// its bibliographic code, names the language as iso-codes does (its first
// alternative), except that a language with a two-letter code shows the label
// the two-letter table above fixes.
TEST(CatalogueLanguages, ThreeLetterCodesAsIsoCodesNamesThem) {
    // The test reads a file from the host system; the assertion stops it if the file is absent
    // instead of letting it pass with nothing checked.
    const std::string path = "/usr/share/iso-codes/json/iso_639-2.json";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path << " (Debian package iso-codes)";
    // With exceptions turned off, parse returns a discarded value on malformed JSON, which the
    // next line checks.
    const nlohmann::json iso = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(iso.is_discarded());
    std::size_t checked = 0;
    for (const nlohmann::json& entry : iso["639-2"]) {
        const std::string name = entry["name"];
        // iso-codes joins alternative names with "; ", and only the first is kept; with no
        // separator, find returns npos and substr keeps the whole name.
        std::string expected = name.substr(0, name.find("; "));
        // A language with a two-letter code must use the two-letter table's label, for example
        // "Interlingua (International" for ina.
        if (entry.contains("alpha_2")) expected = LanguageFromIso6391(entry["alpha_2"].get<std::string>());
        for (const char* key : {"alpha_3", "bibliographic"}) {
            if (!entry.contains(key)) continue;
            const std::string code = entry[key];
            if (code == "qaa-qtz") continue;  // a range reserved for local use, not a language
            EXPECT_EQ(LanguageFromIso6392(code), expected) << code << " (iso-codes: " << name << ")";
            ++checked;
        }
    }
    // A lower bound that fails if the file lists far fewer codes than expected.
    EXPECT_GT(checked, 480u);
}

TEST(CatalogueLanguages, TableRowsAreWellFormed) {
    std::set<std::string> threeLetter;
    int rows = 0;
    const LanguageRow* row = LanguageTable();
    // The table ends at a row whose Name starts with a NUL; that row is not counted.
    for (; row->Name[0]; ++row, ++rows) {
        std::string a3 = row->Iso6392, a2 = row->Iso6391;
        EXPECT_TRUE(a3.size() == 3 || a3 == "qaa-qtz") << row->Name;
        EXPECT_TRUE(a2.empty() || a2.size() == 2) << row->Name;
        // insert reports false when a three-letter code repeats, which fails the test for that
        // row.
        EXPECT_TRUE(threeLetter.insert(a3).second) << "duplicate " << a3;
    }
    // The terminating row must also have an empty three-letter code.
    EXPECT_EQ(row->Iso6392[0], '\0');  // the terminating row
    EXPECT_GE(rows, 482);
}

// A record made by hand, for the rules that the discs cannot show.
std::unique_ptr<DvdInfo> MadeUpRecord() {
    auto info = std::make_unique<DvdInfo>();
    // Zeroing the whole record leaves every count at 0, so titles 1 and 3 carry no tracks.
    std::memset(info.get(), 0, sizeof *info);
    info->TitleCount = 4;
    // 2999.9 ms sits just under three seconds and 0.0 stands for an empty title, so only titles 0
    // and 2 should be listed.
    const double durations[] = {3000.0, 2999.9, 12000.0, 0.0};
    for (int t = 0; t < 4; ++t) info->Titles[t].Duration = durations[t];
    DvdTitleInfo& a = info->Titles[0];
    a.AudioCount = 2;
    // Ids put the stream id in the high byte and the sub-stream id in the low byte, as in
    // VobStreamIds below.
    a.AudioId[0] = 0xBD80, a.AudioLanguage[0] = Lang("en"), a.AudioFormat[0] = 0, a.AudioChannels[0] = 5;
    a.AudioId[1] = 0xC100, a.AudioLanguage[1] = Lang("fr"), a.AudioFormat[1] = 2, a.AudioChannels[1] = 1;
    a.SubpictureCount = 1;
    a.SubpictureId[0] = 0xBD20, a.SubpictureLanguage[0] = Lang("de");
    // Title 2 gets tracks different from title 0, so reading the wrong title's entry would show.
    DvdTitleInfo& c = info->Titles[2];
    c.AudioCount = 1;
    c.AudioId[0] = 0xBDA1, c.AudioLanguage[0] = Lang("ja"), c.AudioFormat[0] = 4, c.AudioChannels[0] = 1;
    c.SubpictureCount = 2;
    c.SubpictureId[0] = 0xBD21, c.SubpictureLanguage[0] = Lang("it");
    c.SubpictureId[1] = 0xBD23, c.SubpictureLanguage[1] = Lang("es");
    return info;
}

TEST(CatalogueRecord, ListsTitlesOfAtLeastThreeSeconds) {
    auto info = MadeUpRecord();
    // 3000 ms is listed and 2999.9 ms is not, so the three-second bound is inclusive.
    EXPECT_EQ(ListedTitles(*info), (std::vector<int>{0, 2}));
    // Only TitleCount decides which titles are looked at; durations past it are ignored.
    info->TitleCount = 0;
    EXPECT_TRUE(ListedTitles(*info).empty());
}

TEST(CatalogueRecord, EachTitleIsLabelledFromItsOwnEntry) {
    auto info = MadeUpRecord();
    auto labels = [](const std::vector<TrackEntry>& tracks) {
        std::vector<std::pair<std::string, int>> out;
        for (const TrackEntry& t : tracks) out.emplace_back(t.Label, t.Value);
        return out;
    };
    using Tracks = std::vector<std::pair<std::string, int>>;
    // Each entry carries its label and, as its value, the track's stream id.
    EXPECT_EQ(labels(AudioTracks(*info, 0)), (Tracks{{"English(AC3 6ch)", 0xBD80}, {"French(MP2 2ch)", 0xC100}}));
    EXPECT_EQ(labels(SubtitleTracks(*info, 0)), (Tracks{{"German", 0xBD20}}));
    EXPECT_EQ(labels(AudioTracks(*info, 2)), (Tracks{{"Japanese(LPCM 2ch)", 0xBDA1}}));
    EXPECT_EQ(labels(SubtitleTracks(*info, 2)), (Tracks{{"Italian", 0xBD21}, {"Spanish", 0xBD23}}));
    // A title with zero counts gives no tracks, and an index past the title count or below zero
    // gives an empty list.
    EXPECT_TRUE(AudioTracks(*info, 1).empty());
    EXPECT_TRUE(AudioTracks(*info, 4).empty());   // beyond the title count
    EXPECT_TRUE(SubtitleTracks(*info, -1).empty());
}

// Records the messages the catalogue shows.
class CatalogueLoad : public testing::Test {
protected:
    void SetUp() override {
        // SetMessageSink returns the sink it replaces, which is kept so it can be restored.
        previous_ = SetMessageSink([this](const std::string& text) { shown_.push_back(text); });
    }
    void TearDown() override {
        // Closing first keeps a failing test from leaving the process-wide DVD open for the next
        // one. Restoring the sink stops later messages from reaching a lambda that points at this
        // destroyed fixture.
        CloseDvd();
        SetMessageSink(previous_);
    }
    std::vector<std::string> shown_;
    MessageSink previous_;
};

TEST_F(CatalogueLoad, OpenReopenFailAndClose) {
    // The selections start at -1 and the handle at 0 before any load, provided no earlier test
    // left a DVD open.
    EXPECT_EQ(SelectedAudioStream, -1);
    EXPECT_EQ(SelectedSubtitleStream, -1);
    EXPECT_EQ(OpenDvdHandle(), 0u);

    ASSERT_TRUE(LoadDvd(fixtures::NtscFolder()));
    DvdHandle first = OpenDvdHandle();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(OpenDvdInfo().TitleCount, 3);
    // A successful load shows no message.
    EXPECT_TRUE(shown_.empty());

    // A second load closes the first DVD.
    ASSERT_TRUE(LoadDvd(fixtures::PalIso()));
    DvdHandle second = OpenDvdHandle();
    EXPECT_NE(second, 0u);
    // A handle that has been closed reports -1 bad sectors, which is how these checks tell that
    // the first DVD was closed.
    EXPECT_EQ(MyDVDGetBadSectorCount(first), -1);
    EXPECT_EQ(OpenDvdInfo().Titles[0].AudioCount, 2);

    // A failed load closes the open DVD too; saying so is the front end's.
    EXPECT_FALSE(LoadDvd("/nonexistent/dvd"));
    // A failed load returns false and leaves no DVD open.
    EXPECT_EQ(OpenDvdHandle(), 0u);
    EXPECT_EQ(MyDVDGetBadSectorCount(second), -1);
    EXPECT_TRUE(shown_.empty());

    ASSERT_TRUE(LoadDvd(fixtures::PalFolder()));
    DvdHandle third = OpenDvdHandle();
    CloseDvd();
    EXPECT_EQ(OpenDvdHandle(), 0u);
    EXPECT_EQ(MyDVDGetBadSectorCount(third), -1);
    CloseDvd();  // closing twice is harmless
}

// lsdvd -Oy prints a Python literal after libdvdread's chatter; make it JSON.
json Lsdvd(const std::string& path) {
    // The flags ask for the audio, subpicture, chapter and cell lists read below; stderr is
    // discarded.
    auto r = fixtures::RunCommand("lsdvd -Oy -a -s -c -d " + fixtures::Quote(path) + " 2>/dev/null");
    if (r.exitCode != 0) throw std::runtime_error("lsdvd failed on " + path);
    auto at = r.output.find("lsdvd = {");
    if (at == std::string::npos) throw std::runtime_error("no lsdvd dump for " + path);
    // Everything from the opening brace on is kept, and the chatter before it is dropped.
    std::string text = r.output.substr(at + std::strlen("lsdvd = "));
    // Quotes become JSON's, and commas before a closing bracket go.
    std::string out;
    // Every single quote becomes a double quote, which holds only while no value itself contains a
    // quote. A comma followed by whitespace and a closing bracket is dropped because JSON rejects
    // it, so ", ]" becomes " ]".
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ',') {
            std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
            if (next != std::string::npos && (text[next] == ']' || text[next] == '}')) continue;
        }
        out += c == '\'' ? '"' : c;
    }
    // json::parse throws if anything non-JSON remains, failing the calling test.
    return json::parse(out);
}

// The PES ids (stream id * 256 + sub-stream id) that ffprobe finds in a VOB.
std::set<int> VobStreamIds(const fixtures::fs::path& vob) {
    // ffprobe reports each id as a hex string such as "0x1e0"; stoi with base 16 accepts the 0x
    // prefix.
    auto r = fixtures::RunCommand("ffprobe -v error -of json -show_entries stream=id " + fixtures::Quote(vob));
    std::set<int> ids;
    if (r.exitCode != 0) {
        // The failure is recorded, but an empty set is returned so the caller carries on and each
        // presence check then fails.
        ADD_FAILURE() << "ffprobe failed on " << vob;
        return ids;
    }
    const json probed = json::parse(r.output);
    for (const json& s : probed["streams"]) {
        int id = std::stoi(s["id"].get<std::string>(), nullptr, 16);
        // Ids above 0xFF are MPEG stream ids moved into the high byte with sub-stream 0, so 0x1C0
        // becomes 0xC000. Smaller ids are taken as sub-streams of stream 0xBD, so 0x80 becomes
        // 0xBD80.
        ids.insert(id > 0xFF ? (id & 0xFF) << 8 : 0xBD00 | id);
    }
    return ids;
}

// This maps lsdvd's format word by prefix to the catalogue's format code: 0 AC3, 2 and 3 MPEG, 4
// LPCM, 5 DTS. An unknown word gives -1 so the comparison fails.
int LsdvdFormatCode(const std::string& word) {
    if (word.rfind("ac3", 0) == 0) return 0;
    if (word.rfind("mpeg1", 0) == 0) return 2;
    if (word.rfind("mpeg2", 0) == 0) return 3;
    if (word.rfind("lpcm", 0) == 0) return 4;
    if (word.rfind("dts", 0) == 0) return 5;
    return -1;
}

// One disc fixture, read either from its ISO image or from its folder.
struct DiscSource {
    Disc disc;
    bool iso;
};

class CatalogueAgreesWithLsdvd : public testing::TestWithParam<DiscSource> {};

TEST_P(CatalogueAgreesWithLsdvd, TitlesChaptersAndTracks) {
    const DiscSource& p = GetParam();
    std::string path = p.iso ? fixtures::Iso(p.disc) : fixtures::Folder(p.disc);
    json judge = Lsdvd(path);
    ASSERT_TRUE(LoadDvd(path));
    const DvdInfo& info = OpenDvdInfo();
    const json& tracks = judge["track"];
    // lsdvd's "track" list holds one entry per title, in title order.
    ASSERT_EQ(info.TitleCount, int(tracks.size()));
    for (int t = 0; t < info.TitleCount; ++t) {
        SCOPED_TRACE("title " + std::to_string(t + 1));
        const DvdTitleInfo& title = info.Titles[t];
        const json& want = tracks[t];
        // The catalogue keeps milliseconds while lsdvd gives seconds; the tolerance is 1.5 ms.
        EXPECT_NEAR(title.Duration / 1000.0, want["length"].get<double>(), 0.0015);

        // Chapters: count, and sizes as the sums of their cells' sectors.
        const json& chapters = want["chapter"];
        const json& cells = want["cell"];
        ASSERT_EQ(title.ChapterCount, int(chapters.size()));
        for (int c = 0; c < title.ChapterCount; ++c) {
            int first = chapters[c]["startcell"].get<int>();
            // Cells are numbered from 1. A chapter runs from its start cell to the cell before the
            // next chapter's start, and the last chapter runs to the final cell: with start cells
            // 1 and 4 and six cells, the chapters cover cells 1–3 and 4–6.
            int last = c + 1 < title.ChapterCount ? chapters[c + 1]["startcell"].get<int>() - 1 : int(cells.size());
            std::int64_t sectors = 0;
            for (int k = first; k <= last; ++k)
                sectors += cells[k - 1]["last_sector"].get<std::int64_t>() - cells[k - 1]["first_sector"].get<std::int64_t>() + 1;
            EXPECT_EQ(title.ChapterSectors[c], sectors) << "chapter " << c;
        }

        // Tracks: language, format and channels as lsdvd reads them; ids as
        // the VOB carries them (lsdvd numbers MPEG audio by position).
        std::set<int> present = VobStreamIds(fixtures::TitleVob(p.disc, t + 1));
        const json& audio = want["audio"];
        ASSERT_EQ(title.AudioCount, int(audio.size()));
        for (int a = 0; a < title.AudioCount; ++a) {
            SCOPED_TRACE("audio " + std::to_string(a));
            EXPECT_EQ(LanguageCodeText(title.AudioLanguage[a]), audio[a]["langcode"].get<std::string>());
            EXPECT_EQ(title.AudioFormat[a], LsdvdFormatCode(audio[a]["format"].get<std::string>()));
            // The catalogue stores the channel count minus one.
            EXPECT_EQ(title.AudioChannels[a] + 1, audio[a]["channels"].get<int>());
            EXPECT_TRUE(present.count(title.AudioId[a])) << std::hex << title.AudioId[a];
            // The id must also match the track id the fixture was authored with.
            EXPECT_EQ(title.AudioId[a], fixtures::TitleOf(p.disc, t + 1).audio[a].trackId);
            if (title.AudioFormat[a] != 2 && title.AudioFormat[a] != 3) {
                // For the other formats, lsdvd's streamid is the sub-stream id in the low byte.
                EXPECT_EQ(title.AudioId[a] & 0xFF, std::stoi(audio[a]["streamid"].get<std::string>(), nullptr, 16));
            }
        }
        const json& subp = want["subp"];
        ASSERT_EQ(title.SubpictureCount, int(subp.size()));
        for (int s = 0; s < title.SubpictureCount; ++s) {
            SCOPED_TRACE("subpicture " + std::to_string(s));
            EXPECT_EQ(LanguageCodeText(title.SubpictureLanguage[s]), subp[s]["langcode"].get<std::string>());
            // Subpicture ids are sub-streams of stream 0xBD.
            EXPECT_EQ(title.SubpictureId[s], 0xBD00 | std::stoi(subp[s]["streamid"].get<std::string>(), nullptr, 16));
            EXPECT_TRUE(present.count(title.SubpictureId[s])) << std::hex << title.SubpictureId[s];
        }
    }
    // This suite has no TearDown, so the DVD is closed here before the next parameter loads.
    CloseDvd();
}

// Each disc is checked both as a folder and as an ISO image.
INSTANTIATE_TEST_SUITE_P(Fixtures, CatalogueAgreesWithLsdvd,
                         testing::Values(DiscSource{Disc::Ntsc, false}, DiscSource{Disc::Ntsc, true},
                                         DiscSource{Disc::Pal, false}, DiscSource{Disc::Pal, true}));

}  // namespace
