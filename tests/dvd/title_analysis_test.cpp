// Finding the feature among decoys and duplicates: the rules on small cell
// lists, then the authored decoy discs judged by lsdvd's own cell table.
#include "dvd/title_analysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../fixtures/fixtures.h"
#include "dvd/catalogue.h"

namespace {

// Cell n of titleset 1: sectors 100n .. 100n + 99, 2 s long; so cells of
// consecutive numbers follow each other on the disc.
DvdCell Cell(int n, double ms = 2000) {
    return DvdCell{1, n, 1, std::uint32_t(100 * n), std::uint32_t(100 * n + 99), ms};
}

std::vector<DvdCell> Cells(std::initializer_list<int> numbers) {
    std::vector<DvdCell> out;
    for (int n : numbers) out.push_back(Cell(n));
    return out;
}

struct Expect {
    std::optional<int> duplicateOf, decoyOf;  // 0-based
    bool main = false;
};
constexpr std::nullopt_t no = std::nullopt;

struct Case {
    const char* name;
    std::vector<std::vector<DvdCell>> titles;
    std::vector<Expect> verdicts;
};

class Rules : public testing::TestWithParam<Case> {};

TEST_P(Rules, MarkEachTitle) {
    const Case& c = GetParam();
    const TitleAnalysis a = AnalyseTitles(c.titles);
    ASSERT_EQ(a.Titles.size(), c.verdicts.size());
    int mains = 0, expectedMain = -1;
    for (std::size_t t = 0; t < c.verdicts.size(); ++t) {
        SCOPED_TRACE("title index " + std::to_string(t));
        EXPECT_EQ(a.Titles[t].DuplicateOf, c.verdicts[t].duplicateOf);
        EXPECT_EQ(a.Titles[t].DecoyOf, c.verdicts[t].decoyOf);
        EXPECT_EQ(a.Titles[t].Main, c.verdicts[t].main);
        mains += a.Titles[t].Main;
        if (c.verdicts[t].main) expectedMain = int(t);
    }
    EXPECT_LE(mains, 1);
    EXPECT_EQ(a.Main, expectedMain);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, Rules,
    testing::Values(
        // A pressed disc: logo, a decoy as long as the feature, a longer
        // decoy (one cell played twice), the feature, its copy, a bonus.
        Case{"PressedDisc",
             {Cells({1, 2}), Cells({13, 10, 15, 11, 14, 12}), Cells({11, 14, 10, 15, 12, 13, 11}),
              Cells({10, 11, 12, 13, 14, 15}), Cells({10, 11, 12, 13, 14, 15}), Cells({20, 21, 22})},
             {{no, no}, {no, 3}, {no, 3}, {no, no, true}, {3, no}, {no, no}}},
        Case{"OneTitle", {Cells({1})}, {{no, no, true}}},
        // Copies of a copy name the first title that plays the cells.
        Case{"CopyOfACopy",
             {Cells({1, 2, 3}), Cells({1, 2, 3}), Cells({1, 2, 3})},
             {{no, no, true}, {0, no}, {0, no}}},
        // A title that replays two of six cells backwards borrows too little
        // to be a decoy: it is a title of its own (a trailer, a recap).
        Case{"FewCellsBackwardsIsNoDecoy",
             {Cells({1, 2, 3, 4, 5, 6}), Cells({5, 2})},
             {{no, no, true}, {no, no}}},
        // Five of six cells scrambled: most of them.
        Case{"MostCellsScrambledIsADecoy",
             {Cells({6, 2, 5, 1, 3}), Cells({1, 2, 3, 4, 5, 6})},
             {{no, 1}, {no, no, true}}},
        // Mostly new cells with the feature's scrambled in: not mostly the
        // feature's, so no decoy of it.
        Case{"OwnCellsAroundBorrowedOnes",
             {Cells({1, 2, 3, 4}), Cells({4, 3, 2, 1, 20, 21, 22, 23, 24, 25, 26, 27, 28})},
             {{no, no}, {no, no, true}}},
        // Without a title that plays them forward, scrambled titles are no
        // one's decoys; the longest is the feature.
        Case{"NoForwardTitle",
             {Cells({3, 1, 2}), Cells({2, 3, 1, 2})},
             {{no, no}, {no, no, true}}},
        // Equal lengths: the title whose cells follow each other on the disc
        // beats the one that skips ahead; the same shape goes to the lower
        // number.
        Case{"TieGoesToFewestJumps",
             {Cells({1, 2, 4, 5}), Cells({10, 11, 12, 13}), Cells({20, 21, 22, 23})},
             {{no, no}, {no, no, true}, {no, no}}},
        // A title with no cells is nothing at all, and never the feature.
        Case{"EmptyTitles", {{}, Cells({1}), {}}, {{no, no}, {no, no, true}, {no, no}}},
        Case{"NoTitlePlaysAnything", {{}, {}}, {{no, no}, {no, no}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(TitleAnalysis, TheSameSectorsAreTheSameCellWhateverTheirNumbers) {
    // A chain may give the feature's sectors other VOB and cell ids.
    std::vector<DvdCell> renumbered = Cells({1, 2, 3});
    for (DvdCell& c : renumbered) c.VobId += 40, c.CellId = 9;
    const TitleAnalysis a = AnalyseTitles({Cells({1, 2, 3}), renumbered});
    EXPECT_EQ(a.Titles[1].DuplicateOf, 0);
    // The same sector numbers in another titleset are other pictures.
    std::vector<DvdCell> elsewhere = Cells({1, 2, 3});
    for (DvdCell& c : elsewhere) c.Titleset = 2;
    EXPECT_FALSE(AnalyseTitles({Cells({1, 2, 3}), elsewhere}).Titles[1].DuplicateOf);
}

TEST(TitleAnalysis, CountsJumpsAndTime) {
    const TitleAnalysis a = AnalyseTitles({Cells({1, 2, 4, 3, 3, 7})});
    const TitleVerdict& v = a.Titles[0];
    EXPECT_EQ(v.Jumps, 4);          // 2->4, 4->3, 3->3, 3->7
    EXPECT_EQ(v.BackwardJumps, 2);  // 4->3 and 3 again
    EXPECT_DOUBLE_EQ(v.Ms, 12000);
}

TEST(TitleAnalysis, MarksSayWhy) {
    const TitleAnalysis a = AnalyseTitles(
        {Cells({1}), Cells({13, 10, 11, 12}), Cells({10, 11, 12, 13}), Cells({10, 11, 12, 13})});
    EXPECT_EQ(TitleMark(a, 0), "");
    EXPECT_EQ(TitleMark(a, 1), "(decoy of Title_03: plays its cells in another order)");
    EXPECT_EQ(TitleMark(a, 2), "(main feature)");
    EXPECT_EQ(TitleMark(a, 3), "(same as Title_03)");
    EXPECT_EQ(TitleMark(a, 4), "");
    EXPECT_EQ(TitleMarkReason(a, 0), "");
    EXPECT_NE(TitleMarkReason(a, 1).find("jumping back 1 time"), std::string::npos);
    EXPECT_NE(TitleMarkReason(a, 2).find("4 cells run forward"), std::string::npos);
    EXPECT_NE(TitleMarkReason(a, 3).find("same cells in the same order as Title_03"), std::string::npos);
}

// ---- The authored discs --------------------------------------------------------

// lsdvd's cell table of every title: {first sector, last sector} in playing order.
std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> LsdvdCells(const std::string& path) {
    auto r = fixtures::RunCommand("lsdvd -Oy -d " + fixtures::Quote(path) + " 2>/dev/null");
    const auto at = r.output.find("lsdvd = {");
    if (r.exitCode != 0 || at == std::string::npos) throw std::runtime_error("lsdvd failed on " + path);
    std::string out;
    for (char c : r.output.substr(at + std::strlen("lsdvd = "))) {
        if (c == ']' || c == '}') {
            const auto end = out.find_last_not_of(" \t\n");
            if (end != std::string::npos && out[end] == ',') out.erase(end, 1);
        }
        out += c == '\'' ? '"' : c;
    }
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> titles;
    const nlohmann::json dump = nlohmann::json::parse(out);
    for (const auto& track : dump["track"]) {
        titles.emplace_back();
        for (const auto& cell : track["cell"])
            titles.back().emplace_back(cell["first_sector"].get<std::uint32_t>(),
                                       cell["last_sector"].get<std::uint32_t>());
    }
    return titles;
}

struct DiscCase {
    const char* folder;
    int titles;
    int main;  // 0-based
    std::vector<std::pair<int, int>> duplicates;
};

class Discs : public testing::TestWithParam<DiscCase> {};

TEST_P(Discs, FindTheFeatureAsLsdvdSeesTheCells) {
    const DiscCase& c = GetParam();
    const std::string path = (fixtures::Dir() / c.folder).string();
    DvdHandle h = MyDVDOpen(path.c_str());
    ASSERT_NE(h, 0u) << path;
    const TitleAnalysis a = AnalyseDisc(h);
    MyDVDClose(h);

    const auto judged = LsdvdCells(path);
    ASSERT_EQ(int(judged.size()), c.titles);
    ASSERT_EQ(int(a.Titles.size()), c.titles);
    for (int t = 0; t < c.titles; ++t) {
        SCOPED_TRACE(TitleName(t));
        const auto& cells = a.Titles[std::size_t(t)].Cells;
        ASSERT_EQ(cells.size(), judged[std::size_t(t)].size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].FirstSector, judged[std::size_t(t)][i].first);
            EXPECT_EQ(cells[i].LastSector, judged[std::size_t(t)][i].second);
        }
    }
    EXPECT_EQ(a.Main, c.main);
    // Every title of the feature's length but its copies is a decoy of it;
    // the rest (logo, bonus) are nobody's.
    const TitleVerdict& feature = a.Titles[std::size_t(c.main)];
    EXPECT_EQ(feature.BackwardJumps, 0);
    for (int t = 0; t < c.titles; ++t) {
        SCOPED_TRACE(TitleName(t));
        const TitleVerdict& v = a.Titles[std::size_t(t)];
        bool duplicate = false;
        for (auto [copy, of] : c.duplicates)
            if (copy == t) {
                duplicate = true;
                EXPECT_EQ(v.DuplicateOf, of);
            }
        if (duplicate || t == c.main) continue;
        EXPECT_FALSE(v.DuplicateOf);
        if (v.Cells.size() >= feature.Cells.size())
            EXPECT_EQ(v.DecoyOf, c.main);
        else
            EXPECT_FALSE(v.DecoyOf);
    }
}

INSTANTIATE_TEST_SUITE_P(Authored, Discs,
                         testing::Values(DiscCase{"decoys", 6, 3, {{4, 3}}},
                                         DiscCase{"decoys99", 99, 19, {{49, 19}, {76, 19}}}),
                         [](const testing::TestParamInfo<DiscCase>& info) {
                             return std::string(info.param.folder);
                         });

TEST(TitleAnalysis, CellsComeForEveryTitleOfTheTableWithinTheCallersRoom) {
    const std::string path = (fixtures::Dir() / "decoys99").string();
    DvdHandle h = MyDVDOpen(path.c_str());
    ASSERT_NE(h, 0u);
    DvdInfo info{};
    MyDVDGetInfo(h, &info);
    EXPECT_EQ(info.TitleCount, kDvdMaxTitles);
    EXPECT_EQ(MyDVDGetDiscTitleCount(h), 99);
    // Past the record's 32: title 50, a copy of the feature.
    DvdCell cells[8] = {};
    EXPECT_EQ(MyDVDGetTitleCells(h, 49, cells, 8), 6);
    // Room for two: the count still says six, and only two are written.
    DvdCell few[3] = {};
    few[2].VobId = -7;
    EXPECT_EQ(MyDVDGetTitleCells(h, 49, few, 2), 6);
    EXPECT_EQ(few[1].FirstSector, cells[1].FirstSector);
    EXPECT_EQ(few[2].VobId, -7);
    EXPECT_EQ(MyDVDGetTitleCells(h, 99, cells, 8), -1);
    EXPECT_EQ(MyDVDGetTitleCells(h, -1, cells, 8), -1);
    MyDVDClose(h);
    EXPECT_EQ(MyDVDGetTitleCells(h, 0, cells, 8), -1);
    EXPECT_EQ(MyDVDGetDiscTitleCount(h), -1);
    EXPECT_TRUE(AnalyseDisc(h).Titles.empty());
}

TEST(TitleAnalysis, TheLongestTitleOfTheDecoyDiscIsADecoy) {
    // What a longest-title pick would convert: title 3, 14 s of jumbled cells.
    const std::string path = (fixtures::Dir() / "decoys").string();
    DvdHandle h = MyDVDOpen(path.c_str());
    ASSERT_NE(h, 0u);
    DvdInfo info{};
    MyDVDGetInfo(h, &info);
    const TitleAnalysis a = AnalyseDisc(h);
    MyDVDClose(h);
    int longest = 0;
    for (int t = 1; t < info.TitleCount; ++t)
        if (info.Titles[t].Duration > info.Titles[longest].Duration) longest = t;
    EXPECT_EQ(longest, 2);
    EXPECT_EQ(a.Titles[2].DecoyOf, 3);
    EXPECT_EQ(a.Main, 3);
}

}  // namespace
