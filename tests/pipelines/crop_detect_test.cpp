// Finding black bars: the measurement on drawn pictures, the crop's mapping
// between frames, and whole titles of the authored bar discs judged by
// ffmpeg's cropdetect filter run on the streams they were made of.
#include "pipelines/crop_detect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "../fixtures/fixtures.h"

// Failures show rectangles as edges, not bytes.
void PrintTo(const RECT& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

namespace fs = std::filesystem;
using fixtures::Quote;

// A luma plane of the given size, black (16) but for a lit rectangle.
struct Plane {
    int width, height, stride;
    std::vector<std::uint8_t> y;
    Plane(int w, int h, RECT lit, int level = 180) : width(w), height(h), stride(w + 32), y(std::size_t(stride * h), 16) {
        for (int r = lit.top; r < lit.bottom; ++r)
            for (int c = lit.left; c < lit.right; ++c) y[std::size_t(r * stride + c)] = std::uint8_t(level);
    }
};

TEST(CropMeasure, LitExtentFindsThePictureBetweenBars) {
    struct Case {
        const char* what;
        RECT lit;
    } cases[] = {
        {"letterboxed film", {0, 104, 720, 376}},
        {"pillarboxed 4:3", {90, 0, 630, 480}},
        {"both", {90, 104, 630, 376}},
        {"no bars", {0, 0, 720, 480}},
        {"odd edges", {33, 61, 687, 419}},
    };
    for (const Case& c : cases) {
        Plane p(720, 480, c.lit);
        EXPECT_EQ(LitExtent(p.y.data(), p.stride, p.width, p.height), c.lit) << c.what;
    }
    // Coding noise in a bar (a few pixels just lit) is not picture.
    Plane noisy(720, 480, {0, 104, 720, 376});
    for (int x = 0; x < 720; x += 97) noisy.y[std::size_t(20 * noisy.stride + x)] = 200;
    EXPECT_EQ(LitExtent(noisy.y.data(), noisy.stride, 720, 480), (RECT{0, 104, 720, 376}));
    // A black picture (a fade from black) shows nothing; a dim one neither.
    Plane black(720, 480, {0, 0, 0, 0});
    EXPECT_EQ(LitExtent(black.y.data(), black.stride, 720, 480), RECT{});
    Plane dim(720, 480, {0, 104, 720, 376}, kBarLuma);
    EXPECT_EQ(LitExtent(dim.y.data(), dim.stride, 720, 480), RECT{});
}

TEST(CropMeasure, MeterKeepsAllThatAnySampleShowed) {
    struct Case {
        const char* what;
        std::vector<RECT> samples;
        RECT crop;
    } cases[] = {
        // A dark sky hides the film's top rows in some pictures: the crop
        // stays at the bars, whichever pictures came first and however many.
        {"dark sky, then whole", {{0, 164, 720, 376}, {0, 164, 720, 376}, {0, 104, 720, 376}}, {0, 104, 720, 376}},
        {"whole, then dark sky", {{0, 104, 720, 376}, {0, 164, 720, 376}, {0, 164, 720, 376}}, {0, 104, 720, 376}},
        {"pictures in different corners", {{90, 104, 400, 300}, {300, 200, 630, 376}}, {90, 104, 630, 376}},
        // Bars thinner than a few pixels stay; at that width they are more
        // often the frame's own edge than a bar.
        {"thin bars", {{kThinnestBar - 1, kThinnestBar - 1, 720 - (kThinnestBar - 1), 480 - (kThinnestBar - 1)}},
         {0, 0, 720, 480}},
        {"bars just wide enough", {{kThinnestBar, 0, 720 - kThinnestBar, 480}}, {kThinnestBar, 0, 720 - kThinnestBar, 480}},
        // Odd edges widen to even ones, outward: nothing of the picture is lost.
        {"odd edges", {{33, 61, 687, 419}}, {32, 60, 688, 420}},
        {"nothing but black", {{}, {}}, {0, 0, 720, 480}},
    };
    for (const Case& c : cases) {
        BarMeter meter(720, 480);
        for (const RECT& s : c.samples) meter.AddExtent(s);
        EXPECT_EQ(meter.Crop(), c.crop) << c.what;
        EXPECT_EQ(meter.Sampled(), int(c.samples.size())) << c.what;
    }
    // Black pictures are sampled but say nothing.
    BarMeter fade(720, 480);
    Plane black(720, 480, {0, 0, 0, 0}), film(720, 480, {0, 104, 720, 376});
    fade.Add(black.y.data(), black.stride);
    fade.Add(film.y.data(), film.stride);
    EXPECT_EQ(fade.Sampled(), 2);
    EXPECT_EQ(fade.Judged(), 1);
    EXPECT_EQ(fade.Crop(), (RECT{0, 104, 720, 376}));
}

TEST(CropMeasure, CropMovesBetweenFramesWithoutLosingPicture) {
    struct Case {
        RECT crop;
        int fromW, fromH, toW, toH;
        RECT expected;
    } cases[] = {
        {{0, 72, 720, 504}, 720, 576, 720, 480, {0, 60, 720, 420}},  // exact
        {{0, 70, 720, 506}, 720, 576, 720, 480, {0, 58, 720, 422}},  // rounded outward
        {{0, 0, 720, 576}, 720, 576, 720, 480, {0, 0, 720, 480}},
        {{90, 104, 630, 376}, 720, 480, 720, 480, {90, 104, 630, 376}},
    };
    for (const Case& c : cases) {
        const RECT ref = CropInFrame(c.crop, c.fromW, c.fromH, c.toW, c.toH);
        EXPECT_EQ(ref, c.expected);
        // Mapped back the way the conversion maps the editor's crop onto the
        // picture (truncating), it holds the whole crop.
        const RECT back{LONG(ref.left * c.fromW / c.toW), LONG(ref.top * c.fromH / c.toH),
                        LONG(ref.right * c.fromW / c.toW), LONG(ref.bottom * c.fromH / c.toH)};
        EXPECT_LE(back.left, c.crop.left);
        EXPECT_LE(back.top, c.crop.top);
        EXPECT_GE(back.right, c.crop.right);
        EXPECT_GE(back.bottom, c.crop.bottom);
    }
}

TEST(CropMeasure, CroppedPictureKeepsItsDisplayShape) {
    struct Case {
        const char* what;
        int w, h, ax, ay;
        RECT crop;
        double aspect;
        int squareW, squareH;
    } cases[] = {
        // 272 of 480 lines of a 4:3 frame: (4/3) * 480 / 272.
        {"2.35 film in 4:3 NTSC", 720, 480, 4, 3, {0, 104, 720, 376}, 4.0 / 3 * 480 / 272, 640, 272},
        {"4:3 in 16:9 NTSC", 720, 480, 16, 9, {90, 0, 630, 480}, 4.0 / 3, 640, 480},
        {"16:9 in 4:3 PAL", 720, 576, 4, 3, {0, 72, 720, 504}, 16.0 / 9, 768, 432},
        {"2.35 film in 4:3 in 16:9", 720, 480, 16, 9, {90, 104, 630, 376}, 4.0 / 3 * 480 / 272, 640, 272},
    };
    for (const Case& c : cases) {
        TitleCrop t;
        t.frameWidth = c.w, t.frameHeight = c.h, t.aspectX = c.ax, t.aspectY = c.ay, t.crop = c.crop;
        EXPECT_NEAR(t.DisplayAspect(), c.aspect, 1e-9) << c.what;
        int w = 0, h = 0;
        SquareSizeOfCrop(t, w, h);
        EXPECT_EQ(w, c.squareW) << c.what;
        EXPECT_EQ(h, c.squareH) << c.what;
    }
}

// What ffmpeg's cropdetect makes of a whole stream: the union of what every
// picture showed (reset=0 keeps widening), as left, top, right, bottom.
RECT CropdetectJudge(const fs::path& stream) {
    auto r = fixtures::RunCommand("ffmpeg -hide_banner -nostdin -i " + Quote(stream.string()) +
                                  " -vf cropdetect=limit=24:round=2:reset=0 -f null - 2>&1");
    std::regex line("crop=(\\d+):(\\d+):(\\d+):(\\d+)");
    RECT last{};
    for (std::sregex_iterator i(r.output.begin(), r.output.end(), line), end; i != end; ++i) {
        const int w = std::stoi((*i)[1]), h = std::stoi((*i)[2]), x = std::stoi((*i)[3]), y = std::stoi((*i)[4]);
        last = RECT{x, y, x + w, y + h};
    }
    return last;
}

TEST(CropDetect, TitlesOfTheBarDiscsAsCropdetectSeesTheirStreams) {
    struct Case {
        const char* disc;
        int title;  // 0-based
        const char* stream;
        int frameW, frameH, aspectX, aspectY;
    } cases[] = {
        {"crop", 0, "letterbox", 720, 480, 4, 3},  // fades in, dark sky for half its length
        {"crop", 1, "pillarbox", 720, 480, 16, 9},  // 2-pixel rows at top and bottom stay
        {"crop", 2, "windowbox", 720, 480, 16, 9},
        {"crop-pal", 0, "pal", 720, 576, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.disc) + " title " + std::to_string(c.title + 1));
        RECT judged = CropdetectJudge(fixtures::Dir() / "crop-work" / (std::string(c.stream) + ".mpg"));
        ASSERT_GT(judged.Width(), 0);
        // The judge crops any bar; ours are left when thinner than a few pixels.
        RECT expected = judged;
        if (expected.left < kThinnestBar) expected.left = 0;
        if (expected.top < kThinnestBar) expected.top = 0;
        if (c.frameW - expected.right < kThinnestBar) expected.right = c.frameW;
        if (c.frameH - expected.bottom < kThinnestBar) expected.bottom = c.frameH;

        const DvdHandle handle = MyDVDOpen((fixtures::Dir() / c.disc).string().c_str());
        ASSERT_NE(handle, 0u);
        const TitleCrop found = DetectTitleCrop(handle, c.title, -1);
        MyDVDClose(handle);
        EXPECT_EQ(found.frameWidth, c.frameW);
        EXPECT_EQ(found.frameHeight, c.frameH);
        EXPECT_EQ(found.aspectX, c.aspectX);
        EXPECT_EQ(found.aspectY, c.aspectY);
        EXPECT_TRUE(found.Found());
        EXPECT_GE(found.judged, 8) << "pictures from across the title";
        EXPECT_EQ(found.crop, expected) << "cropdetect: " << judged.left << "," << judged.top << ","
                                        << judged.right << "," << judged.bottom;
    }
}

TEST(CropDetect, TitleWithoutBarsKeepsItsFrame) {
    // Plain colour pictures filling the frame, three parts of a pressed-disc title.
    const DvdHandle handle = MyDVDOpen((fixtures::Dir() / "parts").string().c_str());
    ASSERT_NE(handle, 0u);
    const TitleCrop found = DetectTitleCrop(handle, 0, -1);
    MyDVDClose(handle);
    EXPECT_TRUE(found.Found());
    EXPECT_EQ(found.crop, (RECT{0, 0, 720, 480}));
    EXPECT_FALSE(found.Cuts());
}

TEST(CropDetect, UnreadableTitleFindsNothing) {
    const DvdHandle handle = MyDVDOpen((fixtures::Dir() / "crop").string().c_str());
    ASSERT_NE(handle, 0u);
    const TitleCrop found = DetectTitleCrop(handle, 7, -1);
    MyDVDClose(handle);
    EXPECT_FALSE(found.Found());
    EXPECT_FALSE(found.Cuts());
}

}  // namespace
