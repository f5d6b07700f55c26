#pragma once
// A thread of its own for one encoder, and the work waiting for it. Work runs
// in the order it was handed in; at most `bound` pieces wait, so the one who
// hands it in waits beyond that and memory stays bounded whatever the
// encoder's speed.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class EncoderLane {
  public:
    // Returns below 0 when the work failed; the lane then reports Failed.
    using Work = std::function<int()>;

    explicit EncoderLane(int bound) : bound_(bound) {}
    ~EncoderLane() { Stop(); }
    EncoderLane(const EncoderLane&) = delete;
    EncoderLane& operator=(const EncoderLane&) = delete;

    void Start();
    // Does what is still waiting (it belongs in the file), then ends the thread.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // Queues the work, waiting while the lane is full.
    void Post(Work work);
    bool Failed() const;

  private:
    void Loop();

    const int bound_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Work> waiting_;
    bool stopping_ = false;
    bool failed_ = false;
};
