/*
 * Examines a DVD path, mostly by reading the file system and raw sectors itself, to name the disc
 * and to say why it would not open. DiscLabel uses a folder's own name, or its parent's when the
 * folder is VIDEO_TS; for an image or drive it uses the volume identifier of the ISO 9660 primary
 * descriptor at sector 16. OpenFailureReason runs a fixed sequence of checks and returns the first
 * failure's text. Once a path passes every structural check, it asks MyDVDInfoFileProblem, and if
 * that names nothing it falls back to a generic text.
 */
#include "dvd/disc_probe.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/libdvd/libdvd.h"

namespace fs = std::filesystem;

namespace {

constexpr std::streamoff kPrimaryDescriptorSector = 16;
constexpr int kIdentifierOffset = 40, kIdentifierLength = 32;

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string FolderLabel(fs::path folder) {
    // "/media/MOVIE/VIDEO_TS/" has no filename, so its parent "/media/MOVIE/VIDEO_TS" is used;
    // that name matches VIDEO_TS in any case, so the label becomes "MOVIE".
    if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
    std::string name = folder.filename().string();
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper == "VIDEO_TS") name = folder.parent_path().filename().string();
    return name;
}

// A sector of a file or device; false when it cannot be read whole.
bool ReadSector(const std::string& path, std::streamoff sector, std::array<char, 2048>& out) {
    std::ifstream in(path, std::ios::binary);
    // Each call opens a fresh stream and seeks to sector * 2048; a short read, such as on an image
    // smaller than that offset, gives false.
    return in && in.seekg(sector * 2048) && in.read(out.data(), out.size());
}

// A child of the folder whose name matches regardless of case ("video_ts").
fs::path FindChild(const fs::path& folder, const std::string& upperName) {
    std::error_code ec;
    // The error_code overload makes a folder that cannot be listed look empty instead of throwing;
    // callers pass the name already upper-cased.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        if (name == upperName) return e.path();
    }
    return {};
}

bool ReadableIfo(const fs::path& ifo) {
    std::ifstream in(ifo, std::ios::binary);
    char magic[12] = {};
    // A file shorter than 12 bytes fails the read and is rejected.
    return in.read(magic, sizeof magic) && std::string(magic, sizeof magic) == "DVDVIDEO-VMG";
}

}  // namespace

std::string OpenFailureReason(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // The error_code form of status reports a missing path as not existing rather than throwing.
    if (path.empty() || !fs::exists(status)) return "no such file or folder";
    if (fs::is_directory(status)) {
        fs::path videoTs = FindChild(path, "VIDEO_TS");
        // A folder that holds VIDEO_TS.IFO directly is taken as the VIDEO_TS folder itself.
        if (videoTs.empty() && !FindChild(path, "VIDEO_TS.IFO").empty()) videoTs = path;
        if (videoTs.empty()) return "no VIDEO_TS folder in it";
        const fs::path ifo = FindChild(videoTs, "VIDEO_TS.IFO");
        if (ifo.empty() || !ReadableIfo(ifo)) return "VIDEO_TS.IFO is missing or unreadable";
        // The library is given the path the user chose, not the VIDEO_TS folder; an empty answer
        // means it named no problem.
        if (std::string problem = MyDVDInfoFileProblem(path.c_str()); !problem.empty()) return problem;
        return "its IFO files cannot be read";
    }
    std::array<char, 2048> sector{};
    if (!std::ifstream(path, std::ios::binary)) return "cannot be read";
    // Only a block device is tested at sector 0; an unreadable first sector there is reported as
    // an empty drive.
    if (fs::is_block_file(status) && !ReadSector(path, 0, sector)) return "no disc in the drive";
    // ISO 9660's primary descriptor, or UDF's volume recognition sequence,
    // from sector 16 on.
    bool image = false;
    // Sectors 16 to 19 are tried, stopping at the first unreadable one or the first match; a UDF
    // image with BEA01 in sector 17 matches on the second pass.
    for (std::streamoff s = 16; s < 20 && !image; ++s) {
        if (!ReadSector(path, s, sector)) break;
        const std::string id(sector.data() + 1, 5);
        image = id == "CD001" || id == "BEA01" || id == "NSR02" || id == "NSR03";
    }
    if (!image) return "not an ISO 9660 or UDF image";
    if (std::string problem = MyDVDInfoFileProblem(path.c_str()); !problem.empty()) return problem;
    return "no readable VIDEO_TS.IFO on it";
}

std::string DiscLabel(const std::string& path) {
    std::error_code ec;
    if (path.empty()) return {};
    if (fs::is_directory(path, ec)) return FolderLabel(fs::path(path));
    std::array<char, 2048> sector{};
    if (!ReadSector(path, kPrimaryDescriptorSector, sector)) return {};
    // Type 1 ("CD001", version 1): the primary volume descriptor.
    if (sector[0] != 1 || std::string(sector.data() + 1, 5) != "CD001") return {};
    // The identifier field is 32 bytes from offset 40, padded with spaces or NULs, which Trimmed
    // removes.
    std::string label = Trimmed(std::string(sector.data() + kIdentifierOffset, kIdentifierLength));
    // Only printable ASCII is a d-character; anything else is not a label.
    if (std::any_of(label.begin(), label.end(), [](unsigned char c) { return c < 0x20 || c > 0x7E; }))
        return {};
    return label;
}
