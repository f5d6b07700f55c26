// discreel-cli on discs that hide their feature among decoys and copies
// (tests/fixtures/author_decoys.sh): what `titles` marks, what `titles --json`
// carries (cell lists judged by lsdvd), and that `convert --titles main`
// writes the feature alone with its cells in order, judged by ffmpeg from the
// colours of the pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Cli;
using fixtures::Quote;
using json = nlohmann::json;

std::string Decoys() { return (fixtures::Dir() / "decoys").string(); }

// The line `titles` prints for a title ("Title_04  00:00:12  ..."); "" if none.
std::string LineOf(const std::string& output, const std::string& name) {
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + "  ", 0) == 0) return line;
    return {};
}

TEST(MainFeature, TitlesMarksTheFeatureItsCopyAndItsDecoys) {
    auto r = Cli("titles " + Quote(Decoys()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const struct {
        const char* name;
        const char* mark;  // "" for none
    } cases[] = {
        {"Title_01", ""},
        {"Title_02", "  (decoy of Title_04: plays its cells in another order)"},
        {"Title_03", "  (decoy of Title_04: plays its cells in another order)"},
        {"Title_04", "  (main feature)"},
        {"Title_05", "  (same as Title_04)"},
        {"Title_06", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = LineOf(r.output, c.name);
        ASSERT_FALSE(line.empty()) << r.output;
        const std::string mark = c.mark;
        if (mark.empty())
            EXPECT_EQ(line.find('('), std::string::npos) << line;
        else
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), mark.size())), mark) << line;
    }
}

// lsdvd's cells of every title: {first sector, last sector}.
std::vector<std::vector<std::pair<unsigned, unsigned>>> LsdvdCells(const std::string& path) {
    auto r = fixtures::RunCommand("lsdvd -Oy -d " + Quote(path) + " 2>/dev/null");
    const auto at = r.output.find("lsdvd = {");
    if (r.exitCode != 0 || at == std::string::npos) throw std::runtime_error("lsdvd failed on " + path);
    std::string text;
    for (char c : r.output.substr(at + std::strlen("lsdvd = "))) {
        if (c == ']' || c == '}') {
            const auto end = text.find_last_not_of(" \t\n");
            if (end != std::string::npos && text[end] == ',') text.erase(end, 1);
        }
        text += c == '\'' ? '"' : c;
    }
    std::vector<std::vector<std::pair<unsigned, unsigned>>> out;
    const json dump = json::parse(text);
    for (const auto& track : dump["track"]) {
        out.emplace_back();
        for (const auto& cell : track["cell"]) out.back().emplace_back(cell["first_sector"], cell["last_sector"]);
    }
    return out;
}

struct JsonCase {
    const char* disc;
    int main;     // 1-based
    int listed;   // titles the record holds (the first 32)
    std::vector<std::pair<int, int>> duplicates;  // 1-based, among the listed
};

class TitlesJson : public testing::TestWithParam<JsonCase> {};

TEST_P(TitlesJson, CarriesTheVerdictsAndEachTitlesCells) {
    const JsonCase& c = GetParam();
    const std::string path = (fixtures::Dir() / c.disc).string();
    auto r = Cli("titles --json " + Quote(path) + " 2>/dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const json got = json::parse(r.output);
    EXPECT_EQ(got["main"], c.main);
    const auto judged = LsdvdCells(path);
    const json& titles = got["titles"];
    ASSERT_EQ(int(titles.size()), c.listed);
    const std::size_t featureCells = judged[std::size_t(c.main - 1)].size();
    for (const json& title : titles) {
        const int number = title["index"].get<int>() + 1;
        SCOPED_TRACE(title["name"].get<std::string>());
        const auto& cells = judged[std::size_t(number - 1)];
        ASSERT_EQ(title["cells"].size(), cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(title["cells"][i]["first_sector"], cells[i].first);
            EXPECT_EQ(title["cells"][i]["last_sector"], cells[i].second);
            EXPECT_EQ(title["cells"][i]["titleset"], 1);
        }
        EXPECT_EQ(title["main"], number == c.main);
        json duplicateOf = nullptr;
        for (auto [copy, of] : c.duplicates)
            if (copy == number) duplicateOf = of;
        EXPECT_EQ(title["duplicate_of"], duplicateOf);
        // Every other title at least as many cells long as the feature
        // scrambles them; the logo and the bonus are nobody's decoys.
        const bool decoy = number != c.main && duplicateOf.is_null() && cells.size() >= featureCells;
        EXPECT_EQ(title["decoy_of"], decoy ? json(c.main) : json(nullptr));
    }
}

INSTANTIATE_TEST_SUITE_P(Discs, TitlesJson,
                         testing::Values(JsonCase{"decoys", 4, 6, {{5, 4}}},
                                         // Copies 50 and 77 lie past the record's 32 titles.
                                         JsonCase{"decoys99", 20, 32, {}}),
                         [](const testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.disc); });

// The colour of the picture at each second given, as ffmpeg decodes the
// file: R, G, B, Y(ellow), M(agenta), C(yan) by which channels are bright;
// '?' for anything else.
std::string ColoursAt(const fs::path& file, const std::vector<double>& seconds) {
    std::string out;
    for (double t : seconds) {
        auto v = fixtures::RunCommand("ffmpeg -nostdin -v error -ss " + std::to_string(t) + " -i " +
                                      Quote(file.string()) +
                                      " -frames:v 1 -vf scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 -");
        if (v.output.size() < 3) {
            out += '?';
            continue;
        }
        int bits = 0;
        for (int k = 0; k < 3; ++k) bits = bits * 2 + (static_cast<unsigned char>(v.output[std::size_t(k)]) > 128);
        const char* names = "?BGCRMY?";  // by RGB bits: 001 B, 010 G, 011 C, 100 R, 101 M, 110 Y
        out += names[bits];
    }
    return out;
}

// The middle of each of the six 2 s cells (60 NTSC pictures each).
std::vector<double> CellMiddles() {
    std::vector<double> at;
    for (int k = 0; k < 6; ++k) at.push_back(1.0 + k * 60 * 1001 / 30000.0);
    return at;
}

struct ConvertCase {
    const char* titles;  // --titles
    const char* file;    // the one file expected
    const char* colours;  // its cells' colours in playing order
};

class ConvertMain : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertMain, WritesTheTitleAloneWithItsCellsInOrder) {
    const ConvertCase& c = GetParam();
    const fs::path out = cli_test::OutDir("cli-main-feature");
    auto r = Cli("convert " + Quote(Decoys()) + " -o " + Quote(out.string()) + " --titles " + c.titles);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().filename().string());
    ASSERT_EQ(written.size(), 1u) << r.output;
    EXPECT_EQ(fs::path(written[0]).stem().string(), c.file);
    EXPECT_EQ(ColoursAt(out / written[0], CellMiddles()), c.colours);
}

INSTANTIATE_TEST_SUITE_P(Decoys, ConvertMain,
                         testing::Values(ConvertCase{"main", "Title_04", "RGBYMC"},
                                         // The judge tells the jumble apart: the decoy as long as
                                         // the feature plays cells 4, 1, 6, 2, 5, 3.
                                         ConvertCase{"2", "Title_02", "YRCGMB"}),
                         [](const testing::TestParamInfo<ConvertCase>& info) {
                             return std::string(info.param.file);
                         });

TEST(MainFeature, ConvertSaysWhatTitlesTakes) {
    const fs::path out = cli_test::OutDir("cli-main-feature");
    auto r = Cli("convert " + Quote(Decoys()) + " -o " + Quote(out.string()) + " --titles feature");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("main"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
