/*
 * Builds and checks a conversion's output plan. EntriesForDisc and MergedOutputName turn disc data
 * into entries and names through PlainFileName. PrepareOutputFolder ensures the folder exists and
 * is writable, and ExistingOutputs and NumberExistingOutputs handle names already present there.
 * OutputNames and OutputNameOf decide which file each checked entry, or a merged plan, is written
 * to, so the later steps read names through them.
 */
#include "pipelines/job_plan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dvd/catalogue.h"

namespace fs = std::filesystem;

std::string JobPlan::OutputNameOf(const PlanEntry& entry) const {
    // A merged plan without its own name takes the first checked entry's name; with none checked,
    // the entry's own name is returned.
    if (merge && !mergedName.empty()) return mergedName;
    if (merge)
        for (const PlanEntry& e : entries)
            if (e.checked) return e.outputName;
    return entry.outputName;
}

std::vector<std::string> JobPlan::OutputNames() const {
    std::vector<std::string> names;
    for (const PlanEntry& e : entries) {
        if (!e.checked) continue;
        names.push_back(OutputNameOf(e));
        // A merged plan writes one file, so only the first checked entry contributes a name.
        if (merge) break;
    }
    return names;
}

int JobPlan::CheckedCount() const {
    return int(std::count_if(entries.begin(), entries.end(), [](const PlanEntry& e) { return e.checked; }));
}

std::string PlainFileName(std::string_view name, std::string_view fallback) {
    std::string out;
    out.reserve(name.size());
    // Separators, control characters and DEL become '_', and all other bytes pass through:
    // "../a/b" becomes ".._a_b" here, then "___a_b" below.
    for (unsigned char c : name) out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : char(c);
    // A leading dot hides the file, and "." or ".." name a folder, not a file.
    for (char& c : out) {
        // Only the leading run of dots is replaced: ".x.y" becomes "_x.y".
        if (c != '.') break;
        c = '_';
    }
    // A name of nothing but spaces and underscores, the empty one included, gives the fallback:
    // ".." ends as "__" and so as the fallback.
    const bool blank = std::all_of(out.begin(), out.end(), [](char c) { return c == ' ' || c == '_'; });
    return blank ? std::string(fallback) : out;
}

std::vector<PlanEntry> EntriesForDisc(const DvdInfo& info, const std::string& ext) {
    std::vector<PlanEntry> entries;
    for (int t : ListedTitles(info)) {
        PlanEntry e;
        e.item.TitleIndex = t;
        // Chapter -1 with a trim from 0 over the whole duration selects the complete title.
        e.item.ChapterIndex = -1;
        e.item.Duration = TitleDurationMs(info.Titles[t]);
        e.item.TrimStart = 0;
        e.item.TrimLength = e.item.Duration;
        const auto audio = AudioTracks(info, t);
        const auto subtitles = SubtitleTracks(info, t);
        // -1 marks a title without sound or subtitle tracks; the matching list then stays empty.
        e.item.AudioTrack = audio.empty() ? -1 : audio.front().Value;
        e.item.SubtitleTrack = subtitles.empty() ? -1 : subtitles.front().Value;
        if (!audio.empty()) e.audioTracks.push_back(audio.front().Value);
        if (!subtitles.empty()) e.subtitleTracks.push_back(subtitles.front().Value);
        e.outputName = OutputName(PlainFileName(TitleName(t)), ext);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string MergedOutputName(const std::string& volumeLabel, const std::string& ext) {
    // An empty label gives an empty name, which OutputNameOf reads as "use the first checked
    // entry's name".
    if (volumeLabel.empty()) return {};
    return OutputName(PlainFileName(volumeLabel), ext);
}

BuildError PrepareOutputFolder(const std::string& folder, bool create, bool* made) {
    if (made) *made = false;
    if (folder.empty()) return {"check the output folder", "Invalid output directory", "no folder was given"};
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        if (!create) return {"check the output folder", "Invalid output directory", "the folder does not exist"};
        // A false return is not an error on its own, because create_directories also returns false
        // when the folder already exists; only a path that is still not a folder fails.
        if (!fs::create_directories(folder, ec) && !fs::is_directory(folder))
            return {"create the output folder", "Invalid output directory",
                    "it could not be created: " + ec.message()};
        if (made) *made = true;
    }
    if (!fs::is_directory(folder, ec))
        return {"check the output folder", "Invalid output directory", "it is not a folder"};
    // Writability is checked with POSIX access, and errno gives the reason text.
    if (access(folder.c_str(), W_OK) != 0)
        return {"check the output folder", "Invalid output directory",
                std::string("it cannot be written to: ") + std::strerror(errno)};
    return {};
}

std::vector<std::string> ExistingOutputs(const JobPlan& plan) {
    std::vector<std::string> existing;
    std::error_code ec;
    for (const std::string& name : plan.OutputNames())
        if (fs::exists(fs::path(plan.outFolder) / name, ec)) existing.push_back(name);
    return existing;
}

namespace {

// "name (2).ext", "name (3).ext", ...: the first that is neither in the folder
// nor among the names already taken.
std::string NumberedName(const fs::path& folder, const std::string& name, const std::vector<std::string>& taken) {
    const fs::path p(name);
    std::error_code ec;
    // Counting starts at 2: "clip.flv" becomes "clip (2).flv", or "clip (3).flv" when that one
    // exists or is already taken.
    for (int n = 2;; ++n) {
        const std::string candidate = p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string();
        if (!fs::exists(folder / candidate, ec) && std::find(taken.begin(), taken.end(), candidate) == taken.end())
            return candidate;
    }
}

}  // namespace

void NumberExistingOutputs(JobPlan& plan) {
    std::vector<std::string> taken = plan.OutputNames();
    std::error_code ec;
    // Each new name joins `taken`, so two clashing outputs never receive the same number.
    auto renumber = [&](std::string& name) {
        if (!fs::exists(fs::path(plan.outFolder) / name, ec)) return;
        name = NumberedName(plan.outFolder, name, taken);
        taken.push_back(name);
    };
    if (plan.merge) {
        // The merged name is fixed to the first checked entry's before renumbering, so the new
        // number lands in mergedName, where OutputNameOf finds it.
        if (plan.mergedName.empty())
            for (PlanEntry& e : plan.entries)
                if (e.checked) {
                    plan.mergedName = e.outputName;
                    break;
                }
        renumber(plan.mergedName);
        return;
    }
    for (PlanEntry& e : plan.entries)
        if (e.checked) renumber(e.outputName);
}
