#pragma once
// Runs an action on a thread of its own once a deadline passes without the
// deadline being moved: for work that must be done when nothing else did it
// in time (a paused preview whose pictures stopped coming).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class DeadlineWorker {
  public:
    explicit DeadlineWorker(std::function<void()> action);
    // Waits for an action under way; one not yet due is dropped.
    ~DeadlineWorker();
    DeadlineWorker(const DeadlineWorker&) = delete;
    DeadlineWorker& operator=(const DeadlineWorker&) = delete;

    // The action runs `after` from now, unless armed again or disarmed first.
    void Arm(std::chrono::milliseconds after);
    void Disarm();

  private:
    void Loop();

    std::function<void()> action_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    bool quit_ = false;
    std::thread thread_;  // last: starts once the rest is built
};
