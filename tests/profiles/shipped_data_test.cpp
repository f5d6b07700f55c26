// The Format.xml and Set.xml that ship with the program: they load, every
// encoder and container they name exists in the linked FFmpeg, and every choice
// the settings dialog can offer is something the conversion can use.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "profiles/profile.h"
#include "profiles/xml_doc.h"

using namespace profiles;

namespace {

// The tests read the data files from the source tree named by DISCREEL_SOURCE_DIR.
const std::string kFormatXml = std::string(DISCREEL_SOURCE_DIR) + "/data/Format.xml";

class ShippedFormat : public ::testing::Test {
  protected:
    // Every test of this fixture starts from a fresh catalogue loaded from the shipped file, and
    // stops at once if the load fails.
    void SetUp() override { ASSERT_TRUE(catalogue.Load(kFormatXml)); }
    ProfileCatalogue catalogue;
};

// Looks up an encoder by its FFmpeg name and accepts it only if it encodes the given media type,
// so an audio encoder listed among video codecs fails.
const AVCodec* Encoder(const char* name, AVMediaType type) {
    const AVCodec* c = avcodec_find_encoder_by_name(name);
    return c && c->type == type ? c : nullptr;
}

// av_guess_format matches on the file name, so the profile's extension is appended to a base name,
// for example out.flv.
const AVOutputFormat* Container(const FormatProfile& p) {
    return av_guess_format(nullptr, ("out" + FieldUtf8(p.FormatExt)).c_str(), nullptr);
}

// The stored value of every entry is a plain decimal number; 0 only where it
// has a meaning (the source's frame rate, constant quality instead of a bit rate).
void ExpectDecimalValues(const FormatProfile& p, const char16_t* list, const char* what, bool zeroMeans = false) {
    // Each value must print back unchanged, so a sign, leading zeros, blanks or trailing text fail
    // the to_string comparison; an empty list fails too.
    auto values = ChoiceValues(list);
    EXPECT_FALSE(values.empty()) << FieldUtf8(p.ProfileName) << ": " << what;
    for (const auto& v : values) {
        int n = ParseDecimal(v);
        EXPECT_GE(n, zeroMeans ? 0 : 1) << FieldUtf8(p.ProfileName) << ": " << what << " " << Utf16ToUtf8(v);
        EXPECT_EQ(std::to_string(n), Utf16ToUtf8(v)) << FieldUtf8(p.ProfileName) << ": " << what;
    }
}

// Values and texts are unique, so mapping either way is unambiguous.
void ExpectUnambiguous(const FormatProfile& p, const char16_t* list, const char* what) {
    // Duplicates show up as a set smaller than the list it was built from.
    auto texts = ChoiceTexts(list), values = ChoiceValues(list);
    EXPECT_EQ(std::set<std::u16string>(texts.begin(), texts.end()).size(), texts.size())
        << FieldUtf8(p.ProfileName) << ": " << what;
    EXPECT_EQ(std::set<std::u16string>(values.begin(), values.end()).size(), values.size())
        << FieldUtf8(p.ProfileName) << ": " << what;
}

// The profile's own setting is one of its choices, so the dialog opens on it.
void ExpectOffered(const FormatProfile& p, const char16_t* list, const std::string& value,
                   const char* what) {
    // An empty text means the value is not in the list; a value whose listed text is empty would
    // fail here as well.
    EXPECT_NE(ChoiceTextForValue(list, Utf8ToUtf16(value)), u"")
        << FieldUtf8(p.ProfileName) << ": " << what << " " << value << " not in its list";
}

TEST_F(ShippedFormat, HoldsTheExpectedProfiles) {
    EXPECT_GE(catalogue.Count(), 11u);
    FormatProfile p;
    ASSERT_TRUE(catalogue.GetDefaultProfile(p));
    // The default is the entry at index 1, which must be the flv profile with libmp3lame audio.
    EXPECT_EQ(p.Index, 1);
    EXPECT_EQ(FieldUtf8(p.FormatExt), ".flv");
    EXPECT_STREQ(p.Settings.VideoCodecName, "flv");
    EXPECT_STREQ(p.Settings.AudioCodecName, "libmp3lame");

    std::set<std::string> combos;
    catalogue.ForEach([&](const FormatProfile& q) {
        // Each key joins extension, video codec and audio codec with spaces; an audio-only profile
        // has an empty video codec, hence the double space in ".mp3  libmp3lame".
        combos.insert(FieldUtf8(q.FormatExt) + " " + q.Settings.VideoCodecName + " " +
                      q.Settings.AudioCodecName);
    });
    for (const char* want :
         {".flv flv libmp3lame", ".flv libx264 aac", ".mp4 libx264 aac", ".avi mpeg4 libmp3lame",
          ".mpg mpeg2video mp2", ".webm libvpx libvorbis", ".wmv wmv2 wmav2", ".3gp h263 aac",
          ".mp3  libmp3lame", ".wav  pcm_s16le", ".mp4 libx265 aac", ".webm libvpx-vp9 libopus",
          ".mkv libx264 aac"}) {
        EXPECT_TRUE(combos.count(want)) << want;
    }
}

TEST_F(ShippedFormat, EveryProfileNamesWorkingEncodersAndContainers) {
    catalogue.ForEach([&](const FormatProfile& p) {
        const std::string name = FieldUtf8(p.ProfileName);
        const EncoderSettings& s = p.Settings;
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.empty());
        // An ASSERT inside the ForEach lambda returns only from that lambda, so a failure skips
        // the rest of this profile and moves on to the next one.
        ASSERT_EQ(p.FormatExt[0], u'.');
        const AVOutputFormat* fmt = Container(p);
        ASSERT_NE(fmt, nullptr) << "no container for " << FieldUtf8(p.FormatExt);
        EXPECT_TRUE(s.HasVideo || s.HasAudio);

        auto checkCodecList = [&](const char16_t* list, AVMediaType type, const char* current) {
            ExpectUnambiguous(p, list, "codecs");
            ExpectOffered(p, list, current, "codec");
            for (const auto& v : ChoiceValues(list)) {
                std::string codec = Utf16ToUtf8(v);
                const AVCodec* c = Encoder(codec.c_str(), type);
                // A failure here returns from checkCodecList, which skips the remaining codecs of
                // that list.
                ASSERT_NE(c, nullptr) << codec << " is not an encoder of this FFmpeg";
                // 0 means the container refuses the codec outright; a negative
                // result only means the container cannot tell.
                EXPECT_NE(avformat_query_codec(fmt, c->id, FF_COMPLIANCE_NORMAL), 0)
                    << fmt->name << " refuses " << codec;
            }
        };

        if (s.HasVideo) {
            checkCodecList(p.VideoCodecs, AVMEDIA_TYPE_VIDEO, s.VideoCodecName);
            ExpectDecimalValues(p, p.FrameRates, "frame rates", true);
            ExpectDecimalValues(p, p.VideoBitRates, "video bit rates", true);
            ExpectUnambiguous(p, p.FrameRates, "frame rates");
            ExpectUnambiguous(p, p.VideoBitRates, "video bit rates");
            ExpectUnambiguous(p, p.Resolutions, "resolutions");
            ExpectOffered(p, p.FrameRates, std::to_string(s.FrameRate), "frame rate");
            ExpectOffered(p, p.VideoBitRates, std::to_string(s.VideoBitRate), "video bit rate");
            // The profile's own size is written as width*height, for example 480*360.
            ExpectOffered(p, p.Resolutions,
                          std::to_string(s.Width) + "*" + std::to_string(s.Height), "size");
            // The dialog reads the size back as "%d*%d" from the shown text, or
            // from the value of a size shown by name; 0*0 is the title's shape.
            for (const auto& v : ChoiceValues(p.Resolutions)) {
                int w = 0, h = 0;
                ASSERT_EQ(std::sscanf(Utf16ToUtf8(v).c_str(), "%d*%d", &w, &h), 2)
                    << Utf16ToUtf8(v);
                // A size must be positive and even in both dimensions, or exactly 0*0.
                EXPECT_TRUE((w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0) || (w == 0 && h == 0))
                    << Utf16ToUtf8(v);
                const std::u16string text = ChoiceTextForValue(p.Resolutions, v);
                if (text != v) {
                    // A size shown by name must not itself parse as a size, so the dialog falls
                    // back to reading its value.
                    EXPECT_EQ(std::sscanf(Utf16ToUtf8(text).c_str(), "%d*%d", &w, &h), 0);
                }
            }
            // The profiles of this decade encode at a constant quality.
            if (s.VideoBitRate == 0) {
                EXPECT_TRUE(UsesConstantQuality(s));
            }
        } else {
            // Profiles without video have an empty video codec and no resolutions.
            EXPECT_EQ(s.VideoCodecName[0], 0);
            EXPECT_EQ(p.Resolutions[0], 0);
        }

        // Every shipped profile must have audio; otherwise the ASSERT ends this profile's checks.
        ASSERT_TRUE(s.HasAudio);
        checkCodecList(p.AudioCodecs, AVMEDIA_TYPE_AUDIO, s.AudioCodecName);
        ExpectDecimalValues(p, p.SampleRates, "sample rates");
        ExpectDecimalValues(p, p.Channels, "channels");
        ExpectDecimalValues(p, p.AudioBitRates, "audio bit rates");
        ExpectUnambiguous(p, p.SampleRates, "sample rates");
        ExpectUnambiguous(p, p.Channels, "channels");
        ExpectUnambiguous(p, p.AudioBitRates, "audio bit rates");
        ExpectOffered(p, p.SampleRates, std::to_string(s.SampleRate), "sample rate");
        ExpectOffered(p, p.Channels, std::to_string(s.Channel), "channels");
        ExpectOffered(p, p.AudioBitRates, std::to_string(s.AudioBitRate), "audio bit rate");
        // Encoders that list their sample rates accept only those.
        for (const auto& codec : ChoiceValues(p.AudioCodecs)) {
            const AVCodec* c = Encoder(Utf16ToUtf8(codec).c_str(), AVMEDIA_TYPE_AUDIO);
            // Encoders that give no list of sample rates are skipped, as are names that are not
            // audio encoders, which were already reported above.
            if (!c || !c->supported_samplerates) continue;
            for (const auto& rate : ChoiceValues(p.SampleRates)) {
                bool listed = false;
                // FFmpeg ends supported_samplerates with a 0 entry.
                for (const int* r = c->supported_samplerates; *r; ++r)
                    listed |= *r == ParseDecimal(rate);
                EXPECT_TRUE(listed) << c->name << " cannot encode " << Utf16ToUtf8(rate) << " Hz";
            }
        }
        // No channel count above two is offered.
        for (const auto& ch : ChoiceValues(p.Channels)) EXPECT_LE(ParseDecimal(ch), 2);
    });
}

TEST(ShippedFormatFile, NoValueIsCutByItsField) {
    // Reads the raw attributes and compares them with what the catalogue kept.
    CXmlDoc doc;
    ASSERT_TRUE(doc.Load(kFormatXml));
    ProfileCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load(kFormatXml));
    int index = 0;
    // Walks the raw document's Profile elements in order, matching each one with the catalogue
    // entry of the same running index.
    while (doc.FindChildElem(u"Profile")) {
        FormatProfile p;
        ASSERT_TRUE(catalogue.FindByIndex(index++, p));
        ASSERT_TRUE(doc.IntoElem());
        const std::pair<const char16_t*, std::u16string_view> fields[] = {
            {u"ProfileName", FieldView(p.ProfileName)},
            {u"FormatExt", FieldView(p.FormatExt)},
            {u"Resolutions", FieldView(p.Resolutions)},
            {u"FrameRates", FieldView(p.FrameRates)},
            {u"VideoCodecs", FieldView(p.VideoCodecs)},
            {u"VideoBitRates", FieldView(p.VideoBitRates)},
            {u"SampleRates", FieldView(p.SampleRates)},
            {u"Channels", FieldView(p.Channels)},
            {u"AudioCodecs", FieldView(p.AudioCodecs)},
            {u"AudioBitRates", FieldView(p.AudioBitRates)},
        };
        for (const auto& [child, kept] : fields) {
            // Fields whose child the profile lacks are skipped.
            if (!doc.FindChildElem(child)) continue;
            ASSERT_TRUE(doc.IntoElem());
            // An exact match between the raw attribute and the stored field shows that nothing was
            // cut to fit.
            EXPECT_EQ(doc.GetAttrib(u"value"), kept)
                << Utf16ToUtf8(child) << " of profile " << p.Index;
            ASSERT_TRUE(doc.OutOfElem());
        }
        ASSERT_TRUE(doc.OutOfElem());
    }
    // Every catalogue entry was matched with a Profile element, so none were added or lost.
    EXPECT_EQ(static_cast<std::size_t>(index), catalogue.Count());
}

TEST(ShippedSetFile, GivesTitleAndHomePage) {
    LoadAppSettings(std::string(DISCREEL_SOURCE_DIR) + "/data/Set.xml");
    // Only the shipped title is fixed; the home page only needs to be present.
    EXPECT_EQ(AppTitle(), "Discreel");
    EXPECT_FALSE(HomePageUrl().empty());
}

}  // namespace
