#pragma once
// What "still encrypted" means, one definition for libDvd (which counts the
// sectors it delivers scrambled) and for the demultiplexer (which stops on
// them). An encrypted disc read without libdvdcss scrambles every packet of
// sound and pictures and leaves navigation and padding clear; a damaged disc
// may show the scrambling bits in a packet or two, where a flipped bit hit a
// header. So a run of scrambled packets of sound and pictures long enough is
// encryption, a shorter one damage; navigation and padding neither lengthen
// nor break a run (on an encrypted disc they come between scrambled packets).
#include <cstdint>

#include "platform/com/hresult.h"

namespace libdvd {

enum class Scrambling {
    Other,      // navigation, padding, or no packet at all
    Clear,      // a packet of sound or pictures in the clear
    Scrambled,  // a packet of sound or pictures whose header says it is scrambled
};

// A PES packet's: its stream id, whether its header is MPEG-2's, its two
// scrambling-control bits.
Scrambling PesScrambling(std::uint8_t streamId, bool mpeg2, unsigned scramblingControl);
// A 2048-byte pack's, by its first PES packet.
Scrambling PackScrambling(const std::uint8_t* pack);

// Scrambled packets of sound and pictures in a row.
class ScrambledRun {
  public:
    // A run this long is encryption.
    static constexpr int kEncryption = 8;
    // Notes the next packet; true when the run it belongs to is encryption.
    bool Note(Scrambling s) {
        if (s == Scrambling::Clear) length_ = 0;
        if (s == Scrambling::Scrambled) ++length_;
        return s == Scrambling::Scrambled && length_ >= kEncryption;
    }
    int Length() const { return length_; }
    void Reset() { length_ = 0; }

  private:
    int length_ = 0;
};

// What a pipeline reports (with EC_ERRORABORT) when the title turns out
// encrypted part of the way through: a code of our own, outside DirectShow's.
constexpr HRESULT E_TITLE_ENCRYPTED = MakeHr(0x80040301);

}  // namespace libdvd
