#include "left_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "pipelines/conversion_job.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

// The span of the packets the file holds, in seconds; -1 when it cannot be
// opened as a media file at all. The container's own duration is not taken:
// a file cut short may carry a header that promises the whole title.
double PlayableSeconds(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return -1;
    // A file cut short before any packet has streams nothing can be learnt
    // of; it is still a media file, holding nothing.
    avformat_find_stream_info(ctx, nullptr);
    double first = INFINITY, last = -INFINITY;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(ctx, packet) >= 0) {
        const AVStream* s = ctx->streams[packet->stream_index];
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (at != AV_NOPTS_VALUE &&
            (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO || s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)) {
            const double tb = av_q2d(s->time_base);
            first = std::min(first, double(at) * tb);
            last = std::max(last, double(at + std::max<int64_t>(packet->duration, 0)) * tb);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    return last > first ? last - first : 0;
}

std::string Size(std::uintmax_t bytes) {
    char text[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.0f KB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%ju bytes", bytes);
    return text;
}

}  // namespace

LeftFile SettleLeftFile(const std::string& path) {
    LeftFile f;
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return f;
    f.existed = true;
    f.bytes = fs::file_size(path, ec);
    if (ec) f.bytes = 0;
    f.seconds = f.bytes > 0 ? PlayableSeconds(path) : 0;
    // Nothing in it to play: keeping it would only look like a result.
    if (f.bytes == 0 || f.seconds == 0) f.removed = fs::remove(path, ec);
    return f;
}

std::string DescribeLeftFile(const std::string& path, const LeftFile& file) {
    if (!file.existed) return {};
    const std::string name = fs::path(path).filename().string();
    if (file.removed) return name + " held nothing and was removed";
    std::string text = name + " is left incomplete: " + Size(file.bytes);
    if (file.seconds < 0) return text + ", and it cannot be read back";
    return text + ", " + FormatJobTime(std::int64_t(file.seconds * 1e7)) + " plays";
}
