/*
 * Checks an information file's sector pointers, counts and offsets against its own size before
 * libdvdread follows them. Checker holds a view of the file cut to whole sectors. Manager checks
 * the magic, the declared length and the first-play chain, then runs each TablePointer through
 * Table, Entries, PgcTable and Pgc, each narrowing the span that nested parts must stay inside.
 * Every failing path ends in Fail, so IfoProblem returns empty text exactly when all checks
 * passed.
 */
#include "platform/libdvd/ifo_check.h"

#include <dvdread/ifo_types.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>

namespace libdvd {
namespace {

constexpr std::size_t kSector = 2048;

// Where the information management table keeps what libdvdread follows.
constexpr std::size_t kLastSector = 0x1C;  // the file's own last sector
constexpr std::size_t kTitlesetCount = 0x3E;
constexpr std::size_t kFirstPlayPgc = 0x84;  // a byte offset, in the video manager only

struct TablePointer {
    std::size_t at;    // of the sector number in the management table
    const char* name;  // as the user is told
    enum Layout {
        TitleTable,
        MenuTable,
        ParentalTable,
        AttributeTable,
        TextTable,
        CellTable,
        UnitMap,
        ChapterTable,
        PgcTable,
        TimeMapTable
    } layout;
    bool required;
};

constexpr TablePointer kManagerTables[] = {
    {0xC4, "title table", TablePointer::TitleTable, true},
    {0xC8, "menu table", TablePointer::MenuTable, false},
    {0xCC, "parental table", TablePointer::ParentalTable, false},
    {0xD0, "titleset attribute table", TablePointer::AttributeTable, false},
    {0xD4, "text table", TablePointer::TextTable, false},
    {0xD8, "menu cell table", TablePointer::CellTable, false},
    {0xDC, "menu unit map", TablePointer::UnitMap, false},
};

constexpr TablePointer kTitlesetTables[] = {
    {0xC8, "chapter table", TablePointer::ChapterTable, true},
    {0xCC, "program chain table", TablePointer::PgcTable, true},
    {0xD0, "menu table", TablePointer::MenuTable, false},
    {0xD4, "time map table", TablePointer::TimeMapTable, false},
    {0xD8, "menu cell table", TablePointer::CellTable, false},
    {0xDC, "menu unit map", TablePointer::UnitMap, false},
    {0xE0, "cell table", TablePointer::CellTable, false},
    {0xE4, "unit map", TablePointer::UnitMap, false},
};

// A part of the file, [begin, end), that one table may use.
struct Span {
    std::size_t begin, end;
    std::size_t Size() const { return end - begin; }
};

class Checker {
  public:
    // Drops a trailing partial sector, so a 5000-byte file is checked as its first 4096 bytes. A
    // file under 2048 bytes becomes empty and fails Manager's first test.
    explicit Checker(std::string_view file)
        : file_(file.substr(0, file.size() / kSector * kSector)) {}

    const std::string& Problem() const { return problem_; }

    // Reads are big-endian and unchecked, so every offset must be proved inside file_ before U8,
    // U16 or U32 reads it.
    std::uint32_t U8(std::size_t at) const { return std::uint8_t(file_[at]); }
    std::uint32_t U16(std::size_t at) const { return U8(at) << 8 | U8(at + 1); }
    std::uint32_t U32(std::size_t at) const { return U16(at) << 16 | U16(at + 2); }

    // Keeps only the first message and always returns false, so a check can end with return
    // Fail(...).
    bool Fail(const std::string& what) {
        if (problem_.empty()) problem_ = what;
        return false;
    }

    // `count` items of `size` bytes from `at` on, inside `within`.
    static bool Holds(const Span& within, std::uint64_t at, std::uint64_t count,
                      std::uint64_t size) {
        // Testing at <= within.end first keeps within.end - at from wrapping, and the product is
        // 64-bit. With within [0,100), one 8-byte item at 96 needs 8 <= 4 and fails, while count 0
        // at 100 passes.
        return at >= within.begin && at <= within.end && count * size <= within.end - at;
    }

    bool Manager(IfoKind kind) {
        if (file_.size() < kSector) return Fail("it is shorter than one sector");
        const std::string_view magic =
            kind == IfoKind::VideoManager ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS";
        if (file_.substr(0, magic.size()) != magic)
            return Fail("it does not start with " + std::string(magic));
        // The stored last sector must lie inside the kept sectors: a value of 2 needs at least 3 *
        // 2048 = 6144 bytes.
        if ((std::uint64_t(U32(kLastSector)) + 1) * kSector > file_.size())
            return Fail("it is cut short");
        const Span whole{0, file_.size()};
        if (kind == IfoKind::VideoManager) {
            // The first-play chain is a byte offset from the file's start, with 0 meaning none, so
            // it is checked anywhere in the whole file.
            if (std::uint32_t pgc = U32(kFirstPlayPgc); pgc != 0 && !Pgc(pgc, whole))
                return Fail("its first-play program chain lies past the end of the file");
        }
        const std::span<const TablePointer> tables =
            kind == IfoKind::VideoManager ? std::span<const TablePointer>(kManagerTables)
                                          : kTitlesetTables;
        // Tables are checked in array order, so the first bad one in that order is the one
        // reported.
        for (const TablePointer& t : tables)
            if (!Table(t)) return false;
        return true;
    }

    // The video manager's title table, once the file is known sound.
    std::vector<int> Titlesets() const {
        std::set<int> sets;
        // Relies on Manager having passed, since these reads have no bounds tests. The byte at
        // offset 6 of each 12-byte entry after the TT_SRPT_SIZE header is taken as a titleset and
        // kept only within 1 to the U16 at kTitlesetCount. The set drops duplicates and sorts.
        const std::size_t table = std::size_t(U32(0xC4)) * kSector;
        const int count = int(U16(table)), limit = int(U16(kTitlesetCount));
        for (int i = 0; i < count; ++i)
            if (int set = int(U8(table + TT_SRPT_SIZE + 12 * std::size_t(i) + 6));
                set >= 1 && set <= limit)
                sets.insert(set);
        return {sets.begin(), sets.end()};
    }

  private:
    bool Table(const TablePointer& t) {
        const std::uint32_t sector = U32(t.at);
        const std::string name(t.name);
        // Sector 0 means the table is absent, which is fine for an optional table and a failure
        // for a required one.
        if (sector == 0) return !t.required || Fail("it has no " + name);
        const std::uint64_t begin = std::uint64_t(sector) * kSector;
        // The header, then the table's last byte as the header gives it.
        const std::size_t lastByteAt = t.layout == TablePointer::UnitMap     ? 0
                                       : t.layout == TablePointer::TextTable ? 16
                                                                             : 4;
        // Unit maps keep their last byte's offset at 0 and text tables at 16, the rest at 4. Those
        // two use the library's header sizes; the rest use 8 bytes.
        const std::size_t header = t.layout == TablePointer::UnitMap     ? VOBU_ADMAP_SIZE
                                   : t.layout == TablePointer::TextTable ? TXTDT_MGI_SIZE
                                                                         : 8;
        if (begin + header > file_.size())
            return Fail("its " + name + " lies past the end of the file");
        // The stored value is the table's last byte relative to its start, hence the + 1. Sector 3
        // gives begin 6144, and a stored 63 gives end 6208, a 64-byte span.
        const std::uint64_t end = begin + std::uint64_t(U32(begin + lastByteAt)) + 1;
        if (end > file_.size()) return Fail("its " + name + " runs past the end of the file");
        if (end < begin + header) return Fail("its " + name + " is shorter than its header");
        const Span span{std::size_t(begin), std::size_t(end)};
        if (!Entries(t.layout, span)) return Fail("its " + name + " holds more than its size");
        return true;
    }

    // The counts in a table's header against its size, and the parts its
    // entries point to.
    bool Entries(TablePointer::Layout layout, const Span& t) {
        // Every counted layout keeps its count in the first two bytes and its entries from byte 8.
        // Continuing the example, 4 twelve-byte title entries need 48 of the 56 bytes after 6152
        // and pass; 5 need 60 and fail.
        const std::uint32_t count = U16(t.begin);
        const std::size_t entries = t.begin + 8;
        switch (layout) {
            case TablePointer::TitleTable:
                return Holds(t, entries, count, 12);
            case TablePointer::MenuTable:
                if (!Holds(t, entries, count, PGCI_LU_SIZE)) return false;
                // Each 8-byte entry holds at +4 an offset from the menu table's start to a program
                // chain table, which must fit inside the menu table.
                for (std::uint32_t i = 0; i < count; ++i)
                    if (!PgcTable(t.begin + std::uint64_t(U32(entries + 8 * i + 4)), t))
                        return false;
                return true;
            case TablePointer::ParentalTable: {
                // Each country's block is 8 * (U16 at byte 2, plus 1) two-byte values, so a stored
                // 7 gives 64 values. Its offset is the U16 at +4 of each 8-byte entry.
                const std::uint64_t levels = 8 * (std::uint64_t(U16(t.begin + 2)) + 1);
                if (!Holds(t, entries, count, PTL_MAIT_COUNTRY_SIZE)) return false;
                for (std::uint32_t i = 0; i < count; ++i)
                    if (!Holds(t, t.begin + std::uint64_t(U16(entries + 8 * i + 4)), levels, 2))
                        return false;
                return true;
            }
            case TablePointer::AttributeTable:
                if (!Holds(t, entries, count, 4)) return false;
                // Each 4-byte entry is an offset from the table's start to one VTS_ATTRIBUTES_SIZE
                // record.
                for (std::uint32_t i = 0; i < count; ++i)
                    if (!Holds(t, t.begin + std::uint64_t(U32(entries + 4 * i)), 1,
                               VTS_ATTRIBUTES_SIZE))
                        return false;
                return true;
            case TablePointer::ChapterTable: {
                // Each title's chapters run from its offset to the next title's
                // (the last to the end of the table).
                if (!Holds(t, entries, count, 4)) return false;
                // Offsets must not decrease and must not point into the offset array. With 2
                // titles, previous starts at begin + 16, so offsets 16 then 40 pass but 40 then 16
                // fail. Holds with no items only asks that at lies in [begin, end].
                std::uint64_t previous = entries + 4 * std::uint64_t(count);
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint64_t at = t.begin + std::uint64_t(U32(entries + 4 * i));
                    if (at < previous || !Holds(t, at, 0, 0)) return false;
                    previous = at;
                }
                return true;
            }
            case TablePointer::PgcTable:
                return PgcTable(t.begin, t);
            case TablePointer::TimeMapTable:
                if (!Holds(t, entries, count, 4)) return false;
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint64_t at = t.begin + std::uint64_t(U32(entries + 4 * i));
                    // Each time map needs its header, then as many 4-byte entries as the U16 at
                    // its byte 2.
                    if (!Holds(t, at, 1, VTS_TMAP_SIZE) ||
                        !Holds(t, at + VTS_TMAP_SIZE, U16(at + 2), 4))
                        return false;
                }
                return true;
            case TablePointer::TextTable:
            case TablePointer::CellTable:
            case TablePointer::UnitMap:
                return true;  // counted by their size alone
        }
        return false;
    }

    // A program chain table (a titleset's, or one language's of a menu table)
    // at `at`, inside `within`.
    bool PgcTable(std::uint64_t at, const Span& within) {
        if (!Holds(within, at, 1, PGCIT_SIZE)) return false;
        // The span shrinks to this table's own [at, end), so its chains cannot reach a neighbour;
        // an end below the header fails.
        const std::uint64_t end = at + std::uint64_t(U32(at + 4)) + 1;
        if (end > within.end || end < at + PGCIT_SIZE) return false;
        const Span t{std::size_t(at), std::size_t(end)};
        const std::uint32_t count = U16(at);
        if (!Holds(t, at + PGCIT_SIZE, count, PGCI_SRP_SIZE)) return false;
        // Each search pointer is 8 bytes, with the chain's offset from the table's start at +4.
        for (std::uint32_t i = 0; i < count; ++i)
            if (!Pgc(at + std::uint64_t(U32(at + PGCIT_SIZE + 8 * i + 4)), t)) return false;
        return true;
    }

    // One program chain: its header and the tables it points to.
    bool Pgc(std::uint64_t at, const Span& within) {
        // Offsets in a chain are relative to its start, and 0 marks a part it lacks.
        if (!Holds(within, at, 1, PGC_SIZE)) return false;
        const std::uint32_t programs = U8(at + 2), cells = U8(at + 3);
        const std::uint32_t commands = U16(at + 0xE4), programMap = U16(at + 0xE6),
                            playback = U16(at + 0xE8), positions = U16(at + 0xEA);
        if (commands != 0) {
            const std::uint64_t c = at + commands;
            if (!Holds(within, c, 1, PGC_COMMAND_TBL_SIZE)) return false;
            // The three U16 counts are added, so counts of 2, 3 and 1 need 6 command records after
            // the header.
            const std::uint64_t n = std::uint64_t(U16(c)) + U16(c + 2) + U16(c + 4);
            if (!Holds(within, c + PGC_COMMAND_TBL_SIZE, n, COMMAND_DATA_SIZE)) return false;
        }
        // The program map needs a byte per program, the playback table 24 bytes per cell and the
        // position table 4 bytes per cell.
        return (programMap == 0 || Holds(within, at + programMap, programs, 1)) &&
               (playback == 0 || Holds(within, at + playback, cells, 24)) &&
               (positions == 0 || Holds(within, at + positions, cells, 4));
    }

    std::string_view file_;
    std::string problem_;
};

}  // namespace

std::string IfoProblem(std::string_view file, IfoKind kind) {
    Checker check(file);
    check.Manager(kind);
    return check.Problem();
}

std::vector<int> TitlesetsOfTitles(std::string_view videoManager) {
    // A file with any problem yields no titlesets rather than a partial list.
    if (!IfoProblem(videoManager, IfoKind::VideoManager).empty()) return {};
    return Checker(videoManager).Titlesets();
}

}  // namespace libdvd
