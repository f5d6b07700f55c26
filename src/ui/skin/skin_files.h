#pragma once
// Skin images live in skin/ of the data directory. The names used across the
// program differ in case for the same file ("Cancel.png", "cancel.png") and may
// arrive in the old ".\skin\name" form, so lookups ignore case and accept both.
#include <QImage>
#include <QRect>
#include <QSize>
#include <string>

// The path of an existing skin file, or "" when there is none. An existing path
// (absolute or relative to the working directory) is taken as it is; otherwise
// the name is looked up under skin/ of every data directory, ignoring case.
std::string FindSkinFile(const std::string& name);

// Loads a skin image; a null image when the file is missing or unreadable.
// For a window of device pixel ratio above 1 the NAME@2x image beside it is
// taken when there is one: twice the pixels, device pixel ratio 2, so it
// covers the same place as NAME, drawn sharp rather than stretched.
QImage LoadSkinImage(const std::string& name, qreal windowRatio = 1.0);

// A skin image's size in the window's units: its pixels over its ratio.
QSize SkinSize(const QImage& image);

// The image's pixels under a rectangle given in the window's units.
QRect SkinPixels(const QImage& image, const QRect& rect);

// Resolves "dir/relative" on disk, matching each component of relative without
// regard to case when the exact name does not exist. "" when nothing matches.
std::string ResolveIgnoringCase(const std::string& dir, const std::string& relative);
