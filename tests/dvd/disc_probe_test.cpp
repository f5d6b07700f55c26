// What the user is told of a disc path: its label, and why it does not open.
#include "dvd/disc_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Deletes and recreates the folder so that each run starts empty and files left from an earlier
// run cannot change a verdict.
fs::path Scratch() {
    fs::path dir = fs::path(DISCREEL_BINARY_DIR) / "tests" / "tmp-disc-probe";
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Parent folders are created first, so a nested path such as badifo/VIDEO_TS/VIDEO_TS.IFO needs
// only one call.
void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// An image whose sector 16 is a primary volume descriptor labelled `label`,
// with nothing else on it.
std::string BareIso(const std::string& label) {
    // 18 sectors of 2048 bytes (36864 bytes), so sector 16 starts at byte 32768 and fits whole.
    std::string image(18 * 2048, '\0');
    std::string pvd(2048, '\0');
    pvd[0] = 1;
    pvd.replace(1, 5, "CD001");
    std::string id = label;
    // The ISO 9660 volume identifier is 32 space-padded bytes at offset 40: "MY_HOLIDAY" gets 22
    // spaces, which the expected label leaves off.
    id.resize(32, ' ');
    pvd.replace(40, 32, id);
    image.replace(16 * 2048, 2048, pvd);
    return image;
}

TEST(DiscProbe, ReasonsAndLabels) {
    const fs::path dir = Scratch();
    Write(dir / "plain" / "notes.txt", "not a disc");
    Write(dir / "badifo" / "VIDEO_TS" / "VIDEO_TS.IFO", "garbage, not an IFO");
    // 40000 bytes reach past sector 16 (bytes 32768 to 34815), so the image has a full sector 16
    // but no descriptor in it.
    Write(dir / "garbage.iso", std::string(40000, 'x'));
    Write(dir / "bare.iso", BareIso("MY_HOLIDAY"));
    const struct {
        fs::path path;
        const char* reason;
        const char* label;
    } cases[] = {
        {dir / "missing", "no such file or folder", ""},
        {dir / "plain", "no VIDEO_TS folder in it", "plain"},
        {dir / "badifo", "VIDEO_TS.IFO is missing or unreadable", "badifo"},
        {dir / "badifo" / "VIDEO_TS", "VIDEO_TS.IFO is missing or unreadable", "badifo"},
        {dir / "garbage.iso", "not an ISO 9660 or UDF image", ""},
        {dir / "plain" / "notes.txt", "not an ISO 9660 or UDF image", ""},
        {dir / "bare.iso", "no readable VIDEO_TS.IFO on it", "MY_HOLIDAY"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenFailureReason(c.path.string()), c.reason) << c.path;
        EXPECT_EQ(DiscLabel(c.path.string()), c.label) << c.path;
    }
    // The authored discs: the image's label, the folder's name.
    EXPECT_EQ(DiscLabel(fixtures::PalIso().string()), fixtures::Format(fixtures::Disc::Pal).isoLabel);
    EXPECT_EQ(DiscLabel(fixtures::PalFolder().string()), "pal");
    // A trailing slash after VIDEO_TS still gives the name of the folder that holds it.
    EXPECT_EQ(DiscLabel((fixtures::PalFolder() / "VIDEO_TS").string() + "/"), "pal");
}

}  // namespace
