// The XML reader, over a file's raw bytes (encoding detection included), and
// the profile catalogue that is read through it.
#include <string>

#include "fuzz_input.h"
#include "profiles/profile.h"
#include "profiles/xml_doc.h"

namespace {

// Every element and attribute a catalogue reader would ask for, walked the
// way the program walks Format.xml and Set.xml.
void Walk(profiles::CXmlDoc& doc, int depth) {
    static const char16_t* const kNames[] = {u"Formats", u"Profile", u"ProfileName", u"Width",
                                             u"Settings", u"Title", u"a", u"b"};
    static const char16_t* const kAttributes[] = {u"value", u"name", u"a", u""};
    for (const char16_t* name : kNames) {
        while (doc.FindChildElem(name)) {
            if (!doc.IntoElem()) break;
            doc.GetTagName();
            for (const char16_t* a : kAttributes) doc.GetAttrib(a);
            if (depth < 8) Walk(doc, depth + 1);
            doc.OutOfElem();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string encoding;
    std::u16string text = profiles::CXmlDoc::DecodeBytes(bytes, encoding);
    profiles::CXmlDoc::DecodeReferences(text);

    profiles::CXmlDoc doc;
    doc.SetDoc(std::move(text));
    doc.ResetPos();
    Walk(doc, 0);

    const std::filesystem::path file = fuzz::ScratchDir() / "Format.xml";
    fuzz::WriteFile(file, bytes);
    profiles::ProfileCatalogue catalogue;
    if (catalogue.Load(file.string())) {
        catalogue.ForEach([](const profiles::FormatProfile& p) {
            for (const char16_t* list : {p.Resolutions, p.FrameRates, p.VideoBitRates, p.AudioBitRates,
                                         p.SampleRates, p.Channels, p.VideoCodecs, p.AudioCodecs})
                if (std::char_traits<char16_t>::length(list) >= 320) fuzz::Fail("unterminated choice list");
        });
    }
    profiles::LoadAppSettings(file.string());
    return 0;
}
