// The subpicture decoder: packets of a subpicture stream decoded and burned
// into pictures of many sizes at many times.
//
// Input: two bytes that size the picture, then packets, each a flag byte
// (bit 0: the packet carries a time), a big-endian 16-bit length and the payload.
#include <vector>

#include "fuzz_input.h"
#include "platform/codecs/subpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int width = 1 + in.Byte() * 3, height = 1 + in.Byte() * 3;

    codecs::SubpictureDecoder decoder;
    if (decoder.Open() != S_OK) fuzz::Fail("the subpicture decoder does not open");
    const int stride = (width + 15) & ~15;
    std::vector<BYTE> buffer(codecs::Yv12Size(stride, height), 0x80);
    const codecs::PlanarPicture picture = codecs::Yv12View(buffer.data(), width, height, stride);

    for (int packet = 0; in.Left() > 0; ++packet) {
        const std::uint8_t flags = in.Byte();
        const std::string_view payload = in.Take(in.Word());
        const REFERENCE_TIME start = (flags & 1) ? packet * 1000000LL : codecs::kNoTime;
        decoder.Decode(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), start);
        if (flags & 2) decoder.BlendInto(picture, packet * 1000000LL);
        if (flags & 4) decoder.Reset();
    }
    for (REFERENCE_TIME t = 0; t < 120000000; t += 5000000) decoder.BlendInto(picture, t);
    return 0;
}
