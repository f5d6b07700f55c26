#include "platform/libdvd/scrambling.h"

namespace libdvd {

Scrambling PesScrambling(std::uint8_t streamId, bool mpeg2, unsigned scramblingControl) {
    // Private stream 1 (sound, subpictures), MPEG sound and video; not
    // padding (0xBE) nor private stream 2 (navigation, 0xBF).
    const bool media = streamId == 0xBD || (streamId >= 0xC0 && streamId <= 0xEF);
    if (!media) return Scrambling::Other;
    // MPEG-1 headers have no scrambling bits.
    return mpeg2 && (scramblingControl & 3) != 0 ? Scrambling::Scrambled : Scrambling::Clear;
}

Scrambling PackScrambling(const std::uint8_t* s) {
    // An MPEG-2 pack header (14 bytes and its stuffing, at most 7), then a
    // PES packet; a DVD pack holds nothing else at its start.
    if (s[0] || s[1] || s[2] != 1 || s[3] != 0xBA || (s[4] & 0xC0) != 0x40) return Scrambling::Other;
    const unsigned p = 14 + (s[13] & 7);
    if (s[p] || s[p + 1] || s[p + 2] != 1) return Scrambling::Other;
    // The PES header's flag byte: '10' then the scrambling control.
    const bool mpeg2 = (s[p + 6] & 0xC0) == 0x80;
    return PesScrambling(s[p + 3], mpeg2, (s[p + 6] >> 4) & 3);
}

}  // namespace libdvd
