/*
 * Turns skin image names into files on disk and loads them at a pixel ratio. FindSkinFile takes an
 * existing path as it is, matches an absolute path's file name without regard to case, and
 * otherwise strips a leading skin component and looks the name up under skin/ of each data
 * directory in turn. ResolveIgnoringCase walks the path one component at a time. LoadSkinImage
 * prefers a NAME@2x file for high-ratio windows and sets the ratio itself; SkinSize and SkinPixels
 * convert between window units and pixels.
 */
#include "skin_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/win/paths.h"

namespace fs = std::filesystem;

namespace {
std::string Lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// ".\skin\Cancel.png", "./skin/cancel.png", ".//skin//starup.jpg", "skin/x.png"
// and "x.png" all name a file relative to skin/.
std::string NameInSkinDir(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    // Normalising collapses "." and doubled separators: "./skin/cancel.png" becomes
    // "skin/cancel.png".
    fs::path p = fs::path(name).lexically_normal();
    auto it = p.begin();
    // Only the first component is checked, in any case; a skin folder deeper in the name is kept.
    if (it != p.end() && Lower(it->string()) == "skin") ++it;
    fs::path rest;
    for (; it != p.end(); ++it) rest /= *it;
    return rest.string();
}
}  // namespace

std::string ResolveIgnoringCase(const std::string& dir, const std::string& relative) {
    std::error_code ec;
    fs::path current(dir);
    for (const auto& part : fs::path(relative)) {
        // Empty and "." components add nothing to the path.
        if (part.empty() || part == ".") continue;
        fs::path exact = current / part;
        // The exact name is tried first, before any directory scan.
        if (fs::exists(exact, ec)) {
            current = exact;
            continue;
        }
        // When current is not a directory, no entry inside it can match.
        if (!fs::is_directory(current, ec)) return {};
        const std::string wanted = Lower(part.string());
        fs::path found;
        // The first entry whose lowercased name matches wins; among names differing only in case,
        // directory order decides.
        for (const auto& entry : fs::directory_iterator(current, ec)) {
            if (Lower(entry.path().filename().string()) == wanted) {
                found = entry.path();
                break;
            }
        }
        if (found.empty()) return {};
        current = found;
    }
    // A final check that the resolved path exists; otherwise an empty string.
    return fs::exists(current, ec) ? current.string() : std::string();
}

std::string FindSkinFile(const std::string& name) {
    if (name.empty()) return {};
    std::error_code ec;
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // A regular file relative to the working directory is returned as it is.
    if (fs::is_regular_file(slashed, ec)) return slashed;
    if (fs::path(slashed).is_absolute()) {
        fs::path p(slashed);
        // Only the file name is matched without regard to case; the parent directory is taken as
        // written.
        std::string hit = ResolveIgnoringCase(p.parent_path().string(), p.filename().string());
        return hit;
    }
    const std::string inSkin = NameInSkinDir(name);
    // A name that normalises to nothing past "skin" finds no file.
    if (inSkin.empty()) return {};
    for (const auto& dir : DataSearchDirs()) {
        std::string hit = ResolveIgnoringCase(dir, (fs::path("skin") / inSkin).string());
        // The first data directory holding a regular file of that name wins; a directory of the
        // same name is passed over.
        if (!hit.empty() && fs::is_regular_file(hit, ec)) return hit;
    }
    return {};
}

namespace {
// "dir/cancel.png" -> "dir/cancel@2x.png" when that exists (in any case).
std::string DoubleSizeFile(const std::string& path) {
    const fs::path p(path);
    const std::string name = p.stem().string() + "@2x" + p.extension().string();
    return ResolveIgnoringCase(p.parent_path().string(), name);
}

QImage LoadFile(const std::string& path, qreal ratio) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return {};
    // Converted so every skin image has the same format as the surfaces drawn from it.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Set here rather than left to Qt's reading of "@2x" names, which the
    // environment can switch off.
    image.setDevicePixelRatio(ratio);
    return image;
}
}  // namespace

QImage LoadSkinImage(const std::string& name, qreal windowRatio) {
    std::string path = FindSkinFile(name);
    if (path.empty()) return {};
    // Only windows above ratio 1 look for @2x; if it is missing or unreadable, the plain file
    // loads at ratio 1.
    if (windowRatio > 1.0) {
        const std::string sharp = DoubleSizeFile(path);
        if (!sharp.empty()) {
            QImage image = LoadFile(sharp, 2.0);
            if (!image.isNull()) return image;
        }
    }
    return LoadFile(path, 1.0);
}

QSize SkinSize(const QImage& image) {
    // Example: a 160 x 52 image at ratio 2 measures 80 x 26.
    return image.deviceIndependentSize().toSize();
}

QRect SkinPixels(const QImage& image, const QRect& rect) {
    const qreal r = image.devicePixelRatio();
    if (r == 1.0) return rect;
    // Example: (3, 0, 40 x 26) at ratio 2 gives (6, 0, 80 x 52) in pixels; toRect rounds
    // fractional results.
    return QRectF(rect.x() * r, rect.y() * r, rect.width() * r, rect.height() * r).toRect();
}
