// libDvd over libdvdread.
//
// A title is described once, at open time, as a list of chapters, each a list
// of sector extents (the cells of its programs, first angle only; interleaved
// cells as their navigation packs chain their units). The record's chapter sizes
// are the sums of those extents, and reading walks exactly the same extents, so
// the length the reader computes from the record is the number of bytes reading
// delivers. Other angles are described when first asked for.
//
// A handle is a reader (area, angle, position, read-ahead) on a shared disc, so
// that several sources on one disc never move each other's position.
#include "platform/libdvd/libdvd.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/libdvd/ifo_check.h"
#include "platform/libdvd/interleave.h"
#include "platform/libdvd/scrambling.h"
#include "platform/win/messages.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace {

struct Extent {
    std::uint32_t first;  // sector, relative to the titleset's title VOBs
    std::uint32_t count;
};

struct ChapterLayout {
    std::vector<Extent> extents;
    std::int64_t sectors = 0;
    double ms = 0;  // playback time of its cells
};

// Where a chapter's cells are in its program chain.
struct ChapterPlace {
    int pgcn = 0, pgn = 0, nextPgn = 0;
};

struct TitleLayout {
    int titleset = 0;  // 0: the title could not be described
    int angles = 1;
    std::vector<ChapterPlace> places;
    std::map<int, std::vector<ChapterLayout>> chapters;  // by angle, described when first read
    DvdTitleVideo video{};
};

// A sector run of the current area, with its byte offset inside the area.
struct AreaRun {
    std::int64_t areaSector;  // first sector of the run, counted in the area
    std::uint32_t discSector;
    std::uint32_t count;
};

// A reader's run of scrambled packs, as the shared definition counts them,
// in the order it reads its area: the order the demultiplexer meets them.
struct ScrambledRunState {
    libdvd::ScrambledRun run;
    std::vector<std::uint32_t> pending;  // the run's sectors while it is still short
    void Reset() {
        run.Reset();
        pending.clear();
    }
};

constexpr int kReadRetries = 2;  // extra attempts before a sector is given up

void LogToDebug(void*, dvd_logger_level_t, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    OutputDebugString(std::string("libdvdread: ") + text + "\n");
}
const dvd_logger_cb kLogger = {LogToDebug};

// Information files above this are no DVD's (a long titleset's time maps take
// a few hundred kilobytes).
constexpr ssize_t kMaxIfoSectors = 16 * 1024;

std::string IfoName(int titleset, bool backup) {
    char name[16];
    if (titleset == 0)
        std::snprintf(name, sizeof name, "VIDEO_TS.%s", backup ? "BUP" : "IFO");
    else
        std::snprintf(name, sizeof name, "VTS_%02d_0.%s", titleset, backup ? "BUP" : "IFO");
    return name;
}

// One information file as the disc holds it.
struct InfoFile {
    bool present = false;  // the disc has it
    bool read = false;     // and it could be read whole
    std::string bytes;
};

InfoFile ReadInfoFile(dvd_reader_t* dvd, int titleset, bool backup) {
    InfoFile out;
    dvd_file_t* file = DVDOpenFile(dvd, titleset, backup ? DVD_READ_INFO_BACKUP_FILE : DVD_READ_INFO_FILE);
    if (!file) return out;
    out.present = true;
    const ssize_t sectors = DVDFileSize(file);
    out.read = sectors >= 0 && sectors <= kMaxIfoSectors;
    if (out.read && sectors > 0) {
        out.bytes.resize(std::size_t(sectors) * kDvdSectorSize);
        out.read = DVDFileSeek(file, 0) == 0 &&
                   DVDReadBytes(file, out.bytes.data(), out.bytes.size()) == static_cast<ssize_t>(out.bytes.size());
    }
    DVDCloseFile(file);
    return out;
}

// A scratch folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string base = std::filesystem::temp_directory_path(error_).string() + "/discreel-ifo-XXXXXX";
        if (!error_ && ::mkdtemp(base.data())) path_ = base;
    }
    ~ScratchFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_, error_);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::error_code error_;
    std::filesystem::path path_;
};

bool WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// Whether libdvdread takes `bytes` as the information file of `titleset` on
// its own rather than turning to the backup. Its rules for that are its own
// (it asks more of a file than it needs to be read safely: a video manager
// without a titleset attribute table is turned down, for one), so they are
// not guessed here: the library is asked, on a scratch folder that holds only
// this file, where it has no backup to turn to. Only a file that passed the
// check above is tried, so the trial reads nothing it could go astray on.
// A titleset's file goes with the video manager file the library will use.
// Empty when the library could not be asked (no scratch folder to be had).
std::optional<bool> LibraryTakes(int titleset, const std::string& bytes, const std::string& manager) {
    ScratchFolder scratch;
    if (scratch.Path().empty()) return std::nullopt;
    const std::filesystem::path folder = scratch.Path() / "VIDEO_TS";
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
    if (ec || !WriteWhole(folder / IfoName(titleset, false), bytes)) return std::nullopt;
    if (titleset != 0 && !manager.empty() && !WriteWhole(folder / IfoName(0, false), manager))
        return std::nullopt;
    dvd_reader_t* dvd = DVDOpen2(nullptr, &kLogger, folder.c_str());
    if (!dvd) return std::nullopt;
    ifo_handle_t* ifo = ifoOpen(dvd, titleset);
    const bool taken = ifo != nullptr;
    if (ifo) ifoClose(ifo);
    DVDClose(dvd);
    return taken;
}

// What is wrong with the information file that libdvdread will read for
// `titleset`, as "VTS_01_0.IFO is damaged (...)"; empty when it is sound.
// The library reads the main file, and turns to the backup when the main file
// is missing or when it turns the main file down. A main file that fails the
// check is refused here: the library's reading of it is what goes astray. A
// sound main file that the library takes makes the backup irrelevant (a
// scratched disc whose backup alone cannot be read still opens); one it turns
// down leaves everything to the backup, which must then be sound and taken.
// A file that is there and cannot be read is refused: a read failing halfway
// through a file is what leads libdvdread astray. `manager` is the video
// manager file in use (for a titleset), `bytesOut` receives the file in use.
std::string InfoFileProblem(dvd_reader_t* dvd, int titleset, const std::string& manager = {},
                            std::string* bytesOut = nullptr) {
    const libdvd::IfoKind kind = titleset == 0 ? libdvd::IfoKind::VideoManager : libdvd::IfoKind::Titleset;
    const std::string mainName = IfoName(titleset, false), backupName = IfoName(titleset, true);
    InfoFile main = ReadInfoFile(dvd, titleset, false);
    std::string mainRefused;  // why the library passes over the main file
    if (main.present) {
        if (!main.read) return mainName + " cannot be read";
        if (std::string problem = libdvd::IfoProblem(main.bytes, kind); !problem.empty())
            return mainName + " is damaged (" + problem + ")";
        const std::optional<bool> taken = LibraryTakes(titleset, main.bytes, manager);
        if (!taken) {
            // Not known whether the library turns to the backup: it must be
            // sound too, if it is there.
            const InfoFile backup = ReadInfoFile(dvd, titleset, true);
            if (backup.present && !backup.read) return backupName + " cannot be read";
            if (backup.present)
                if (std::string problem = libdvd::IfoProblem(backup.bytes, kind); !problem.empty())
                    return backupName + " is damaged (" + problem + ")";
        }
        if (!taken || *taken) {
            if (bytesOut) *bytesOut = std::move(main.bytes);
            return {};
        }
        mainRefused = mainName + " is damaged (the DVD library does not take it)";
    }
    InfoFile backup = ReadInfoFile(dvd, titleset, true);
    if (!backup.present) return mainRefused;  // neither there: nothing of it is read
    if (!backup.read) return backupName + " cannot be read";
    if (std::string problem = libdvd::IfoProblem(backup.bytes, kind); !problem.empty())
        return backupName + " is damaged (" + problem + ")";
    if (!LibraryTakes(titleset, backup.bytes, manager).value_or(true))
        return mainRefused.empty() ? backupName + " is damaged (the DVD library does not take it)"
                                   : mainRefused + ", and so is " + backupName;
    if (bytesOut) *bytesOut = std::move(backup.bytes);
    return {};
}

// The information files of the video manager and of every titleset its titles
// are in (libDvd opens no other), checked before libdvdread reads any of them.
std::string DiscProblem(dvd_reader_t* dvd) {
    std::string manager;
    if (std::string problem = InfoFileProblem(dvd, 0, {}, &manager); !problem.empty()) return problem;
    for (int titleset : libdvd::TitlesetsOfTitles(manager))
        if (std::string problem = InfoFileProblem(dvd, titleset, manager); !problem.empty()) return problem;
    return {};
}

// Two printable letters or nothing: a code with anything else in it is noise
// from the authoring tool, not a language.
std::int32_t CleanLanguage(std::uint16_t code) {
    auto letter = [](int c) { return c >= 0x21 && c <= 0x7E; };
    return letter(code >> 8) && letter(code & 0xFF) ? code : 0;
}

int Bcd(std::uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

double PlaybackMs(const dvd_time_t& t) {
    double ms = (Bcd(t.hour) * 3600.0 + Bcd(t.minute) * 60.0 + Bcd(t.second)) * 1000.0;
    int frames = Bcd(t.frame_u & 0x3F);
    switch (t.frame_u >> 6) {
        case 1: ms += frames * 1000.0 / 25.0; break;
        case 3: ms += frames * 1001.0 / 30.0; break;  // 29.97 frames per second
        default: break;
    }
    return ms;
}

// The disc: its IFOs, its files and its description, shared by every handle on
// it. File reads go through one lock: libdvdread's files keep a position.
class Disc {
public:
    ~Disc() {
        for (auto& [n, file] : files_)
            if (file) DVDCloseFile(file);
        for (ifo_handle_t* ifo : vts_)
            if (ifo) ifoClose(ifo);
        if (vmg_) ifoClose(vmg_);
        if (dvd_) DVDClose(dvd_);
    }

    bool Open(const char* path) {
        dvd_ = DVDOpen2(nullptr, &kLogger, path);
        if (!dvd_) return false;
        if (const std::string problem = DiscProblem(dvd_); !problem.empty()) {
            OutputDebugString("libdvd: " + problem + "\n");
            return false;
        }
        vmg_ = ifoOpen(dvd_, 0);
        if (!vmg_ || !vmg_->tt_srpt || !vmg_->vmgi_mat) return false;
        vts_.assign(vmg_->vmgi_mat->vmg_nr_of_title_sets + 1, nullptr);
        std::lock_guard lock(mutex_);
        Describe();
        return true;
    }

    void GetInfo(DvdInfo* out) {
        std::lock_guard lock(mutex_);
        *out = info_;
    }

    int GetTitleVideo(int title, DvdTitleVideo* out) {
        std::lock_guard lock(mutex_);
        if (title < 0 || title >= int(layouts_.size()) || layouts_[title].titleset == 0) return -1;
        *out = layouts_[title].video;
        return 0;
    }

    int Titleset(int title) {
        std::lock_guard lock(mutex_);
        return title >= 0 && title < int(layouts_.size()) ? layouts_[title].titleset : 0;
    }

    // The chapters of a title as one angle reads them; empty for a title that
    // could not be described.
    std::vector<ChapterLayout> Chapters(int title, int angle) {
        std::lock_guard lock(mutex_);
        if (title < 0 || title >= int(layouts_.size()) || layouts_[title].titleset == 0) return {};
        TitleLayout& layout = layouts_[title];
        angle = std::clamp(angle, 1, std::max(1, layout.angles));
        auto it = layout.chapters.find(angle);
        if (it == layout.chapters.end()) it = layout.chapters.emplace(angle, DescribeChapters(layout, angle)).first;
        return it->second;
    }

    // Reads n sectors of a titleset's title VOBs. A sector that still fails
    // after the retries is handed on as zeroes: the demultiplexer finds the next
    // start code, so a scratch costs a glitch in the output rather than the rest
    // of the title. -1 when the titleset's files cannot be opened.
    // The scrambled sectors among them count by the reader's run.
    int ReadSectors(int titleset, std::uint32_t sector, std::uint32_t n, BYTE* dst, ScrambledRunState& run) {
        std::lock_guard lock(mutex_);
        dvd_file_t* file = TitleFile(titleset);
        if (!file) return -1;
        ReadSectorsLocked(file, sector, n, dst);
        CountScrambled(file, sector, dst, n, run);
        return 0;
    }

    int TitleScrambled(int title) {
        std::lock_guard lock(mutex_);
        if (title < 0 || title >= int(layouts_.size()) || layouts_[title].titleset == 0) return -1;
        dvd_file_t* file = TitleFile(layouts_[title].titleset);
        auto found = layouts_[title].chapters.find(1);
        if (!file || found == layouts_[title].chapters.end()) return -1;
        // A few hundred packs: past the navigation and any short clear
        // lead-in. Encryption is a run of scrambled packs as the reading and
        // the demultiplexer count it; a damaged title may show the bits in a
        // pack or two.
        std::uint32_t budget = kProbeSectors;
        libdvd::ScrambledRun run;
        std::vector<BYTE> sector(kDvdSectorSize);
        for (const ChapterLayout& chapter : found->second)
            for (const Extent& e : chapter.extents)
                for (std::uint32_t i = 0; i < e.count && budget > 0; ++i, --budget) {
                    ReadSectorsLocked(file, e.first + i, 1, sector.data());
                    if (run.Note(libdvd::PackScrambling(sector.data()))) return 1;
                }
        return 0;
    }

    LONGLONG BadSectors() {
        std::lock_guard lock(mutex_);
        return badSectors_;
    }

    LONGLONG ScrambledSectors() {
        std::lock_guard lock(mutex_);
        return scrambledSectors_;
    }

private:
    ifo_handle_t* Vts(int n) {
        if (n <= 0 || n >= int(vts_.size())) return nullptr;
        if (!vts_[n]) vts_[n] = ifoOpen(dvd_, n);
        return vts_[n];
    }

    dvd_file_t* TitleFile(int titleset) {
        auto it = files_.find(titleset);
        if (it != files_.end()) return it->second;
        dvd_file_t* file = DVDOpenFile(dvd_, titleset, DVD_READ_TITLE_VOBS);
        if (!file) OutputDebugString("libdvd: cannot open the title VOBs of titleset " + std::to_string(titleset) + "\n");
        files_[titleset] = file;
        return file;
    }

    static pgc_t* Pgc(ifo_handle_t* vts, int pgcn) {
        if (!vts->vts_pgcit || pgcn < 1 || pgcn > vts->vts_pgcit->nr_of_pgci_srp) return nullptr;
        return vts->vts_pgcit->pgci_srp[pgcn - 1].pgc;
    }

    // The extents of one chapter: the cells from its program's entry cell up to
    // the next chapter's entry cell when that follows in the same program
    // chain, else to the chain's end. Of an angle block only the chosen angle's
    // cell is read (the block's cells are its angles in order); an interleaved
    // cell only in its own units.
    ChapterLayout DescribeChapter(int titleset, const pgc_t* pgc, int pgn, int nextPgn, int angle) {
        ChapterLayout chapter;
        if (!pgc || !pgc->program_map || !pgc->cell_playback) return chapter;
        if (pgn < 1 || pgn > pgc->nr_of_programs) return chapter;
        int firstCell = pgc->program_map[pgn - 1];
        int lastCell = pgc->nr_of_cells;
        if (nextPgn > pgn && nextPgn <= pgc->nr_of_programs) lastCell = pgc->program_map[nextPgn - 1] - 1;
        lastCell = std::min<int>(lastCell, pgc->nr_of_cells);
        auto add = [&](std::uint32_t first, std::uint32_t count) {
            if (!chapter.extents.empty() && chapter.extents.back().first + chapter.extents.back().count == first)
                chapter.extents.back().count += count;
            else
                chapter.extents.push_back({first, count});
            chapter.sectors += count;
        };
        for (int c = std::max(firstCell, 1); c <= lastCell; ++c) {
            int chosen = c;
            if (pgc->cell_playback[c - 1].block_type == BLOCK_TYPE_ANGLE_BLOCK) {
                // The block runs to its last cell (or the chapter's end).
                int end = c;
                while (end < lastCell && pgc->cell_playback[end - 1].block_mode != BLOCK_MODE_LAST_CELL &&
                       pgc->cell_playback[end].block_type == BLOCK_TYPE_ANGLE_BLOCK &&
                       pgc->cell_playback[end].block_mode != BLOCK_MODE_FIRST_CELL)
                    ++end;
                chosen = c + std::min(angle - 1, end - c);
                c = end;
            }
            const cell_playback_t& cell = pgc->cell_playback[chosen - 1];
            if (cell.last_sector < cell.first_sector) continue;
            chapter.ms += PlaybackMs(cell.playback_time);
            if (!cell.interleaved) {
                add(cell.first_sector, cell.last_sector - cell.first_sector + 1);
                continue;
            }
            dvd_file_t* file = TitleFile(titleset);
            if (!file) continue;
            auto read = [&](std::uint32_t sector, BYTE* out) {
                ReadSectorsLocked(file, sector, 1, out);
                return true;
            };
            for (const libdvd::SectorRun& run : libdvd::InterleavedCellRuns(cell.first_sector, cell.last_sector, read))
                add(run.first, run.count);
        }
        return chapter;
    }

    std::vector<ChapterLayout> DescribeChapters(const TitleLayout& layout, int angle) {
        std::vector<ChapterLayout> chapters;
        ifo_handle_t* vts = Vts(layout.titleset);
        if (!vts) return chapters;
        for (const ChapterPlace& place : layout.places) {
            ChapterLayout chapter =
                DescribeChapter(layout.titleset, Pgc(vts, place.pgcn), place.pgn, place.nextPgn, angle);
            // The record holds 64 chapters; later ones join the last entry so
            // that the sizes still add up to the whole title.
            if (int(chapters.size()) < kDvdMaxChapters) {
                chapters.push_back(std::move(chapter));
            } else {
                ChapterLayout& last = chapters.back();
                last.extents.insert(last.extents.end(), chapter.extents.begin(), chapter.extents.end());
                last.sectors += chapter.sectors;
                last.ms += chapter.ms;
            }
        }
        return chapters;
    }

    void Describe() {
        std::memset(&info_, 0, sizeof info_);
        const tt_srpt_t* tt = vmg_->tt_srpt;
        int titles = std::min<int>(tt->nr_of_srpts, kDvdMaxTitles);
        info_.TitleCount = titles;
        layouts_.assign(std::size_t(titles), TitleLayout{});
        for (int t = 0; t < titles; ++t) DescribeTitle(t, tt->title[t]);
    }

    void DescribeTitle(int t, const title_info_t& entry) {
        DvdTitleInfo& out = info_.Titles[t];
        out.AngleCount = 1;
        ifo_handle_t* vts = Vts(entry.title_set_nr);
        if (!vts || !vts->vts_ptt_srpt || !vts->vtsi_mat) {
            OutputDebugString("libdvd: title " + std::to_string(t + 1) + " has no readable titleset\n");
            return;
        }
        if (entry.vts_ttn < 1 || entry.vts_ttn > vts->vts_ptt_srpt->nr_of_srpts) return;
        const ttu_t& ttu = vts->vts_ptt_srpt->title[entry.vts_ttn - 1];
        if (ttu.nr_of_ptts == 0 || !ttu.ptt) return;

        TitleLayout layout;
        layout.titleset = entry.title_set_nr;
        layout.angles = std::clamp<int>(entry.nr_of_angles, 1, 9);
        double duration = 0;
        int lastPgcn = -1;
        for (int i = 0; i < ttu.nr_of_ptts; ++i) {
            const ptt_info_t& ptt = ttu.ptt[i];
            int nextPgn = (i + 1 < ttu.nr_of_ptts && ttu.ptt[i + 1].pgcn == ptt.pgcn) ? ttu.ptt[i + 1].pgn : 0;
            layout.places.push_back({ptt.pgcn, ptt.pgn, nextPgn});
            const pgc_t* pgc = Pgc(vts, ptt.pgcn);
            if (pgc && ptt.pgcn != lastPgcn) duration += PlaybackMs(pgc->playback_time);
            lastPgcn = ptt.pgcn;
        }
        std::vector<ChapterLayout> chapters = DescribeChapters(layout, 1);
        out.ChapterCount = int(chapters.size());
        out.Duration = duration;
        out.AngleCount = layout.angles;
        for (int i = 0; i < out.ChapterCount; ++i)
            out.ChapterSectors[i] = std::int32_t(std::min<std::int64_t>(chapters[i].sectors, INT32_MAX));
        layout.chapters.emplace(1, std::move(chapters));

        const pgc_t* pgc = Pgc(vts, ttu.ptt[0].pgcn);
        if (pgc) {
            DescribeTracks(out, *vts->vtsi_mat, *pgc);
            DescribePalette(out, *pgc);
        }
        layout.video = DescribeVideo(vts->vtsi_mat->vts_video_attr);
        layouts_[t] = std::move(layout);
    }

    static DvdTitleVideo DescribeVideo(const video_attr_t& attr) {
        DvdTitleVideo v{};
        v.Pal = attr.video_format == 1 ? 1 : 0;
        v.Wide = attr.display_aspect_ratio == 3 ? 1 : 0;  // 0 is 4:3; 3 is 16:9
        static const int kWidths[4] = {720, 704, 352, 352};
        v.Width = kWidths[attr.picture_size & 3];
        v.Height = (v.Pal ? 576 : 480) / (attr.picture_size == 3 ? 2 : 1);
        return v;
    }

    // The colours the title's subpictures index into. A title without
    // subpictures, or whose table is empty, has none (the decoder then picks
    // colours of its own).
    static void DescribePalette(DvdTitleInfo& out, const pgc_t& pgc) {
        bool any = false;
        for (std::uint32_t entry : pgc.palette) any |= (entry & 0xFFFFFF) != 0;
        if (out.SubpictureCount == 0 || !any) return;
        out.PaletteCount = 16;
        for (int i = 0; i < 16; ++i) out.Palette[i] = pgc.palette[i] & 0xFFFFFF;
    }

    static void DescribeTracks(DvdTitleInfo& out, const vtsi_mat_t& mat, const pgc_t& pgc) {
        // A stream is in the title when its control entry says so. Some discs
        // leave every entry clear; their streams are numbered in order.
        int audio = std::min<int>(mat.nr_of_vts_audio_streams, 8);
        bool anyAudio = false;
        for (int i = 0; i < audio; ++i) anyAudio |= (pgc.audio_control[i] & 0x8000) != 0;
        for (int i = 0; i < audio && out.AudioCount < kDvdMaxAudio; ++i) {
            if (anyAudio && !(pgc.audio_control[i] & 0x8000)) continue;
            int n = anyAudio ? (pgc.audio_control[i] >> 8) & 7 : i;
            const audio_attr_t& attr = mat.vts_audio_attr[i];
            std::int32_t id, format;
            switch (attr.audio_format) {
                case 0: id = 0xBD80 + n; format = kDvdAudioAc3; break;
                case 2: id = (0xC0 + n) << 8; format = kDvdAudioMpeg1; break;
                case 3: id = (0xC0 + n) << 8; format = kDvdAudioMpeg2; break;
                case 4: id = 0xBDA0 + n; format = kDvdAudioLpcm; break;
                case 6: id = 0xBD88 + n; format = kDvdAudioDts; break;
                default: continue;  // SDDS and reserved codes: nothing decodes them
            }
            int k = out.AudioCount++;
            out.AudioId[k] = id;
            out.AudioFormat[k] = format;
            out.AudioChannels[k] = attr.channels;
            out.AudioLanguage[k] = CleanLanguage(attr.lang_code);
        }

        int subs = std::min<int>(mat.nr_of_vts_subp_streams, 32);
        bool anySub = false;
        for (int i = 0; i < subs; ++i) anySub |= (pgc.subp_control[i] & 0x80000000u) != 0;
        // A wide title shows its wide subpicture stream; a 4:3 one its 4:3 stream.
        bool wide = mat.vts_video_attr.display_aspect_ratio != 0;
        for (int i = 0; i < subs && out.SubpictureCount < kDvdMaxSubpictures; ++i) {
            if (anySub && !(pgc.subp_control[i] & 0x80000000u)) continue;
            int n = !anySub ? i : wide ? (pgc.subp_control[i] >> 16) & 0x1F : (pgc.subp_control[i] >> 24) & 0x1F;
            int k = out.SubpictureCount++;
            out.SubpictureId[k] = 0xBD20 + n;
            out.SubpictureLanguage[k] = CleanLanguage(mat.vts_subp_attr[i].lang_code);
        }
    }

    void ReadSectorsLocked(dvd_file_t* file, std::uint32_t sector, std::uint32_t n, BYTE* dst) {
        while (n > 0) {
            ssize_t got = DVDReadBlocks(file, int(sector), n, dst);
            if (got > 0) {
                std::uint32_t k = std::min<std::uint32_t>(std::uint32_t(got), n);
                sector += k;
                n -= k;
                dst += std::size_t(k) * kDvdSectorSize;
                continue;
            }
            bool ok = false;
            for (int attempt = 0; attempt < kReadRetries && !ok; ++attempt)
                ok = DVDReadBlocks(file, int(sector), 1, dst) == 1;
            if (!ok) {
                std::memset(dst, 0, kDvdSectorSize);
                // A sector is read again by every pass over it (the scan as
                // the title opens, a pipeline started again): count it once.
                badSectors_ += AddRange(badSeen_[file], sector, sector);
                OutputDebugString("libdvd: sector " + std::to_string(sector) + " unreadable, zero-filled (" +
                                  std::to_string(badSectors_) + " so far)\n");
            }
            sector += 1;
            n -= 1;
            dst += kDvdSectorSize;
        }
    }

    // Counts the scrambled sectors of a read, once each however often they
    // are read, as far as they are encryption by the shared definition (a
    // short run of them among clear packs is damage, left to the
    // demultiplexer's count). The run is the reader's, in its reading order.
    void CountScrambled(const dvd_file_t* file, std::uint32_t first, const BYTE* sectors, std::uint32_t n,
                        ScrambledRunState& state) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const libdvd::Scrambling kind = libdvd::PackScrambling(sectors + std::size_t(i) * kDvdSectorSize);
            const std::uint32_t sector = first + i;
            const bool encryption = state.run.Note(kind);
            if (kind == libdvd::Scrambling::Clear) state.pending.clear();
            if (kind != libdvd::Scrambling::Scrambled) continue;
            if (!encryption) {
                state.pending.push_back(sector);  // counted if the run grows long enough
                continue;
            }
            if (scrambledSectors_ == 0)
                OutputDebugString("libdvd: scrambled sectors: the disc is encrypted and libdvdcss is not available\n");
            for (std::uint32_t earlier : state.pending)
                scrambledSectors_ += AddRange(scrambledSeen_[file], earlier, earlier);
            state.pending.clear();
            scrambledSectors_ += AddRange(scrambledSeen_[file], sector, sector);
        }
    }

    // Adds sectors [first, last] to disjoint ranges (first sector -> last);
    // gives how many of them were not in the ranges yet. An encrypted title
    // is scrambled throughout, so its sectors make a few long ranges.
    static std::int64_t AddRange(std::map<std::uint32_t, std::uint32_t>& ranges, std::uint32_t first,
                                 std::uint32_t last) {
        std::int64_t added = std::int64_t(last) - first + 1;
        std::uint32_t lo = first, hi = last;
        auto it = ranges.upper_bound(first);
        if (it != ranges.begin() && std::prev(it)->second + 1 >= first) --it;
        while (it != ranges.end() && std::int64_t(it->first) <= std::int64_t(last) + 1) {
            const std::uint32_t overlapLo = std::max(it->first, first), overlapHi = std::min(it->second, last);
            if (overlapLo <= overlapHi) added -= std::int64_t(overlapHi) - overlapLo + 1;
            lo = std::min(lo, it->first);
            hi = std::max(hi, it->second);
            it = ranges.erase(it);
        }
        ranges[lo] = hi;
        return added;
    }

    std::mutex mutex_;
    dvd_reader_t* dvd_ = nullptr;
    ifo_handle_t* vmg_ = nullptr;
    std::vector<ifo_handle_t*> vts_;
    std::map<int, dvd_file_t*> files_;
    DvdInfo info_{};
    std::vector<TitleLayout> layouts_;
    std::int64_t badSectors_ = 0;
    // The sectors counted so far, per file, as ranges (see AddRange).
    std::map<const dvd_file_t*, std::map<std::uint32_t, std::uint32_t>> badSeen_;
    std::int64_t scrambledSectors_ = 0;
    std::map<const dvd_file_t*, std::map<std::uint32_t, std::uint32_t>> scrambledSeen_;
    static constexpr std::uint32_t kProbeSectors = 256;
};

// One handle: an area of the disc (title, chapters, angle) and a position in
// it, with a read-ahead of its own.
class Reader {
public:
    explicit Reader(std::shared_ptr<Disc> disc) : disc_(std::move(disc)) {}

    Disc& TheDisc() { return *disc_; }
    const std::shared_ptr<Disc>& SharedDisc() const { return disc_; }

    int SetAngle(int angle) {
        if (angle < 1) return -1;
        std::lock_guard lock(mutex_);
        angle_ = angle;
        return 0;
    }

    int SetArea(int title, int chapter) {
        std::lock_guard lock(mutex_);
        ClearArea();
        chapters_ = disc_->Chapters(title, angle_);
        if (chapters_.empty() || chapter < 0 || chapter >= int(chapters_.size())) {
            chapters_.clear();
            return -1;
        }
        title_ = title;
        titleset_ = disc_->Titleset(title);
        startChapter_ = chapter;
        stopChapter_ = int(chapters_.size());
        BuildArea();
        return 0;
    }

    int SetStopPos(int title, int chapter) {
        std::lock_guard lock(mutex_);
        if (title_ < 0) return -1;
        int count = int(chapters_.size());
        // A stop in another title (the usual "next title, chapter 0") or past
        // the last chapter ends the area with its title.
        stopChapter_ = (title == title_ && chapter >= 0 && chapter < count) ? chapter : count;
        std::int64_t keep = position_;
        BuildArea();
        position_ = std::min(keep, areaBytes_);
        return 0;
    }

    int Read(BYTE* buffer, int byteCount) {
        std::lock_guard lock(mutex_);
        if (title_ < 0 || !buffer || byteCount < 0) return -1;
        int delivered = 0;
        while (delivered < byteCount && position_ < areaBytes_) {
            std::int64_t areaSector = position_ / kDvdSectorSize;
            int inSector = int(position_ % kDvdSectorSize);
            const AreaRun& run = RunFor(areaSector);
            std::uint32_t disc = run.discSector + std::uint32_t(areaSector - run.areaSector);
            if (!(cacheCount_ > 0 && disc >= cacheFirst_ && disc < cacheFirst_ + cacheCount_)) {
                // Read ahead within the run: callers ask for a few sectors at
                // a time, drives and files are far quicker in larger pieces.
                std::uint32_t leftInRun = run.count - std::uint32_t(areaSector - run.areaSector);
                std::uint32_t count = std::min<std::uint32_t>(leftInRun, kCacheSectors);
                cacheCount_ = 0;
                if (disc_->ReadSectors(titleset_, disc, count, cache_.data(), scrambled_) < 0) return -1;
                cacheFirst_ = disc;
                cacheCount_ = count;
            }
            std::size_t offset = std::size_t(disc - cacheFirst_) * kDvdSectorSize + std::size_t(inSector);
            std::size_t available = std::size_t(cacheFirst_ + cacheCount_ - disc) * kDvdSectorSize - std::size_t(inSector);
            int n = int(std::min<std::size_t>(available, std::size_t(byteCount - delivered)));
            std::memcpy(buffer + delivered, cache_.data() + offset, std::size_t(n));
            delivered += n;
            position_ += n;
        }
        return delivered;
    }

    LONGLONG Seek(LONGLONG offset, int origin) {
        std::lock_guard lock(mutex_);
        if (title_ < 0) return -1;
        LONGLONG base = origin == 0 ? 0 : origin == 1 ? position_ : origin == 2 ? areaBytes_ : -1;
        if (base < 0) return -1;
        LONGLONG target = base + offset;
        if (target < 0) return -1;
        target = std::min<LONGLONG>(target, areaBytes_);
        position_ = target - target % kDvdSectorSize;
        scrambled_.Reset();  // a run is of packs read in a row
        return position_;
    }

private:
    void ClearArea() {
        title_ = -1;
        titleset_ = 0;
        runs_.clear();
        areaBytes_ = 0;
        position_ = 0;
        cacheCount_ = 0;  // another title may live in another titleset
    }

    void BuildArea() {
        runs_.clear();
        std::int64_t sectors = 0;
        for (int c = startChapter_; c < stopChapter_; ++c)
            for (const Extent& e : chapters_[c].extents) {
                runs_.push_back({sectors, e.first, e.count});
                sectors += e.count;
            }
        areaBytes_ = sectors * kDvdSectorSize;
        position_ = 0;
        scrambled_.Reset();
    }

    const AreaRun& RunFor(std::int64_t areaSector) const {
        auto it = std::upper_bound(runs_.begin(), runs_.end(), areaSector,
                                   [](std::int64_t s, const AreaRun& r) { return s < r.areaSector; });
        return *(it - 1);
    }

    std::shared_ptr<Disc> disc_;
    std::mutex mutex_;
    int angle_ = 1;
    int title_ = -1;
    int titleset_ = 0;
    int startChapter_ = 0;
    int stopChapter_ = 0;
    std::vector<ChapterLayout> chapters_;
    std::vector<AreaRun> runs_;
    std::int64_t areaBytes_ = 0;
    std::int64_t position_ = 0;

    static constexpr std::uint32_t kCacheSectors = 32;
    std::vector<BYTE> cache_ = std::vector<BYTE>(std::size_t(kCacheSectors) * kDvdSectorSize);
    std::uint32_t cacheFirst_ = 0;
    std::uint32_t cacheCount_ = 0;
    ScrambledRunState scrambled_;
};

// The library's handle table. Operations hold a reference to the reader, so a
// close racing a read cannot pull the disc from under it.
struct Registry {
    std::mutex mutex;
    std::map<DvdHandle, std::shared_ptr<Reader>> readers;
    DvdHandle next = 1;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::shared_ptr<Reader> Find(DvdHandle handle) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.readers.find(handle);
    return it == r.readers.end() ? nullptr : it->second;
}

DvdHandle Register(std::shared_ptr<Reader> reader) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    DvdHandle handle = r.next++;
    if (r.next == 0) r.next = 1;
    r.readers[handle] = std::move(reader);
    return handle;
}

}  // namespace

DvdHandle MyDVDOpen(const char* path) {
    // libdvdread reports a missing path on stderr by itself; keep it quiet.
    struct stat st;
    if (!path || !*path || ::stat(path, &st) != 0) return 0;
    auto disc = std::make_shared<Disc>();
    if (!disc->Open(path)) return 0;
    return Register(std::make_shared<Reader>(std::move(disc)));
}

std::string MyDVDInfoFileProblem(const char* path) {
    struct stat st;
    if (!path || !*path || ::stat(path, &st) != 0) return {};
    dvd_reader_t* dvd = DVDOpen2(nullptr, &kLogger, path);
    if (!dvd) return {};
    std::string problem = DiscProblem(dvd);
    DVDClose(dvd);
    return problem;
}

DvdHandle MyDVDShare(DvdHandle handle) {
    auto reader = Find(handle);
    return reader ? Register(std::make_shared<Reader>(reader->SharedDisc())) : 0;
}

int MyDVDGetTitleVideo(DvdHandle handle, int title, DvdTitleVideo* video) {
    auto reader = Find(handle);
    return reader && video ? reader->TheDisc().GetTitleVideo(title, video) : -1;
}

// Chapter times as the first angle plays them (the angles of a block last alike).
int MyDVDGetChapterTimes(DvdHandle handle, int title, double* ms, int max) {
    auto reader = Find(handle);
    if (!reader || !ms || max < 0 || reader->TheDisc().Titleset(title) == 0) return -1;
    const auto chapters = reader->TheDisc().Chapters(title, 1);
    const int n = std::min(int(chapters.size()), max);
    for (int i = 0; i < n; ++i) ms[i] = chapters[std::size_t(i)].ms;
    return n;
}

int MyDVDGetInfo(DvdHandle handle, DvdInfo* info) {
    auto reader = Find(handle);
    if (!reader || !info) return -1;
    reader->TheDisc().GetInfo(info);
    return 0;
}

int MyDVDClose(DvdHandle handle) {
    std::shared_ptr<Reader> reader;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.readers.find(handle);
        if (it == r.readers.end()) return -1;
        reader = std::move(it->second);
        r.readers.erase(it);
    }
    return 0;  // the disc closes when its last user lets go
}

int MyDVDSetAngle(DvdHandle handle, int angle) {
    auto reader = Find(handle);
    return reader ? reader->SetAngle(angle) : -1;
}

int MyDVDSetArea(DvdHandle handle, int title, int chapter) {
    auto reader = Find(handle);
    return reader ? reader->SetArea(title, chapter) : -1;
}

int MyDvdSetStopPos(DvdHandle handle, int title, int chapter) {
    auto reader = Find(handle);
    return reader ? reader->SetStopPos(title, chapter) : -1;
}

int MyDVDRead(DvdHandle handle, BYTE* buffer, int byteCount) {
    auto reader = Find(handle);
    return reader ? reader->Read(buffer, byteCount) : -1;
}

LONGLONG MyDVDSeek(DvdHandle handle, LONGLONG offset, int origin) {
    auto reader = Find(handle);
    return reader ? reader->Seek(offset, origin) : -1;
}

int MyDVDTitleScrambled(DvdHandle handle, int title) {
    auto reader = Find(handle);
    return reader ? reader->TheDisc().TitleScrambled(title) : -1;
}

LONGLONG MyDVDGetBadSectorCount(DvdHandle handle) {
    auto reader = Find(handle);
    return reader ? reader->TheDisc().BadSectors() : -1;
}

LONGLONG MyDVDGetScrambledSectorCount(DvdHandle handle) {
    auto reader = Find(handle);
    return reader ? reader->TheDisc().ScrambledSectors() : -1;
}
