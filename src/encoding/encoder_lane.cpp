/*
 * Runs handed-in work on one thread, in the order it was posted. Post waits while bound_ pieces
 * are queued. Loop pops a piece only after it has run, so the running piece still counts toward
 * the bound. Stop lets the thread finish everything queued before joining.
 */
#include "encoding/encoder_lane.h"

void EncoderLane::Start() {
    // Joins any earlier thread first: assigning to a std::thread that is still joinable would call
    // std::terminate.
    Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    failed_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void EncoderLane::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void EncoderLane::Post(Work work) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return int(waiting_.size()) < bound_ || stopping_; });
    waiting_.push_back(std::move(work));
    lock.unlock();
    changed_.notify_all();
}

bool EncoderLane::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

void EncoderLane::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
        if (waiting_.empty()) return;
        Work work = std::move(waiting_.front());
        lock.unlock();
        const int r = work();
        work = nullptr;  // what it holds goes before the next waits
        lock.lock();
        waiting_.pop_front();
        if (r < 0) failed_ = true;
        changed_.notify_all();
    }
}
