#pragma once
// A stretch of a title's bytes read into memory and decoded picture by picture,
// for looking at a title before converting it (what kind of pictures it has,
// where its black bars are) without building a graph.
#include <cstdint>
#include <vector>

#include "platform/libdvd/libdvd.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

// Selects the title's area on the handle (it moves the handle's position) and
// gives its length in bytes; false when the title cannot be read.
bool OpenTitleArea(DvdHandle handle, int title, int chapter, LONGLONG& total);

// Reads up to `length` bytes from `start` of the area OpenTitleArea selected.
// False when nothing could be read.
bool ReadTitleBytes(DvdHandle handle, LONGLONG start, LONGLONG length, std::vector<BYTE>& bytes);

// Decodes the video of a program stream held in memory. The bytes must outlive it.
class WindowDecoder {
  public:
    explicit WindowDecoder(const std::vector<BYTE>& bytes);
    ~WindowDecoder();
    WindowDecoder(const WindowDecoder&) = delete;
    WindowDecoder& operator=(const WindowDecoder&) = delete;

    bool Open();
    // Hands each decoded picture to `take` until it returns false or the
    // window ends. The picture is only lent for the call.
    template <typename Take>
    void Run(Take take) {
        while (Next())
            if (!take(frame_)) break;
    }
    // The stored rate (0/0 when the stream does not say) and the stream's time base.
    struct Ratio {
        int num = 0, den = 1;
    };
    Ratio Rate() const;
    Ratio TimeBase() const;

  private:
    bool Next();  // the next decoded picture into frame_

    struct Memory {
        const std::vector<BYTE>* bytes;
        std::size_t at = 0;
    };
    static int ReadMemory(void* opaque, std::uint8_t* buf, int size);

    Memory memory_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int video_ = -1;
    bool draining_ = false;  // the packet read last still holds pictures
    bool ended_ = false;
};
