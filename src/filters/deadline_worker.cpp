/*
 * Runs a stored action on its own thread once the deadline set by Arm passes; Arm replaces any
 * earlier deadline, Disarm clears it, and the destructor sets quit_, wakes the loop and joins the
 * thread.
 */
#include "filters/deadline_worker.h"

DeadlineWorker::DeadlineWorker(std::function<void()> action)
    : action_(std::move(action)), thread_([this] { Loop(); }) {}

DeadlineWorker::~DeadlineWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DeadlineWorker::Arm(std::chrono::milliseconds after) {
    {
        std::lock_guard lock(mutex_);
        due_ = std::chrono::steady_clock::now() + after;
    }
    wake_.notify_all();
}

void DeadlineWorker::Disarm() {
    std::lock_guard lock(mutex_);
    due_.reset();
}

void DeadlineWorker::Loop() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!due_) {
            wake_.wait(lock);
            continue;
        }
        if (const auto due = *due_; std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        // Cleared before unlocking, so one Arm runs the action at most once.
        due_.reset();
        lock.unlock();
        action_();
        lock.lock();
    }
}
