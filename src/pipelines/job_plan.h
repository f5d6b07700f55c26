#pragma once
// One conversion, said once: which entries, from which titles, with which
// trims, clip settings and tracks, into which files of which folder, and what
// to do about files already there. The desktop program (from its title list)
// and `discreel-cli convert` (from its options) both build a plan with the
// helpers below and hand it to ConversionJob, so the two cannot disagree on
// names, folders or tracks.
//
//   JobPlan plan;
//   plan.outFolder = folder;
//   plan.entries = EntriesForDisc(info, ".flv");     // every listed title, its first tracks
//   plan.mergedName = MergedOutputName(label, ".flv");
//   if (auto e = PrepareOutputFolder(plan.outFolder, true, &made); !e.Empty()) ...
//   for (const std::string& clash : ExistingOutputs(plan)) ...  // ask, refuse or NumberExistingOutputs
//
// Every name made from disc data (the volume label, title names) goes through
// PlainFileName before it meets a folder: a label of "../../x" names a file
// in the output folder, never one outside it.
#include <string>
#include <string_view>
#include <vector>

#include "pipelines/clip.h"
#include "pipelines/graph_chain.h"
#include "platform/libdvd/libdvd.h"

struct PlanEntry {
    ConversionItem item;  // the title, chapter, trim and clip settings
    bool checked = true;  // converted; an unchecked entry stays for its place in the list
    std::string outputName;  // a plain file name with the profile's extension
    // The tracks (ids) the entry's file holds, in order. One sound track and
    // at most one burned-in subtitle track today; lists so that a file can
    // later carry several of each.
    std::vector<int> audioTracks;     // empty: the title's first, the splitter's own
    std::vector<int> subtitleTracks;  // empty: no subtitles
};

// What is done when a file the plan will write is already there.
enum class ExistingFiles {
    Refuse,   // the plan is not run (the CLI without --overwrite)
    Replace,  // written over
    Number,   // the new file is called "name (2).ext", "name (3).ext", ...
};

struct JobPlan {
    std::vector<PlanEntry> entries;
    bool merge = false;
    std::string mergedName;  // the merged file's name; empty: the first entry's
    std::string outFolder;
    ExistingFiles existing = ExistingFiles::Refuse;

    // The names of the files the plan writes, in order: one per checked entry,
    // or the merged one.
    std::vector<std::string> OutputNames() const;
    // The name the entry's file is written under (the merged name for every
    // entry of a merged plan).
    std::string OutputNameOf(const PlanEntry& entry) const;
    int CheckedCount() const;
};

// A plain file name: path separators, control characters and leading dots
// replaced by "_", so that the name can only ever be a file inside a folder;
// `fallback` when nothing is left.
std::string PlainFileName(std::string_view name, std::string_view fallback = "DVD");

// One entry per listed title of the disc, in title order: the whole title,
// untouched clip settings, the title's first sound track and its first
// subtitle track, named "Title_NN" + ext.
std::vector<PlanEntry> EntriesForDisc(const DvdInfo& info, const std::string& ext);

// The merged file is named after the disc: its label (an image's volume label,
// a folder's name; made plain) with the profile's extension. "" for a disc
// without a label: the merged file then takes the first entry's name.
std::string MergedOutputName(const std::string& volumeLabel, const std::string& ext);

// The output folder, made when missing and `create` (`made` says so).
// Error values: missing, not a folder, not writable.
BuildError PrepareOutputFolder(const std::string& folder, bool create, bool* made = nullptr);

// The names among OutputNames() that are already in the output folder.
std::vector<std::string> ExistingOutputs(const JobPlan& plan);
// Gives every output that is already in the folder the first free
// "name (N).ext" (free in the folder and among the plan's own names).
void NumberExistingOutputs(JobPlan& plan);
