#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "search/stage_search.hpp"

namespace tolvane {

// What one worker of a pool is doing, written by the worker and read by the
// progress lines while it works.
struct WorkerStatus {
    std::atomic<bool> busy{false};
    std::atomic<std::uint32_t> seed{0};
    std::atomic<int> stageSize{0};
    StageProgress progress; // of the stage it runs
};

// Runs numbered tasks on a few threads (std::jthread), with one stop for
// them all (std::stop_token) and a ticker for progress on the calling thread.
// A stop is requested by a task (through stopSource(), say when a file cannot
// be written) or by a stop signal, which the pool watches; the tasks under way
// see it through their token, and no task starts after it.
class WorkerPool {
  public:
    // `stopSignal`: set by a signal handler to ask for a stop; null for none.
    WorkerPool(int threads, const std::atomic<int>* stopSignal)
        : threads_(std::max(threads, 1)),
          statuses_(std::make_unique<WorkerStatus[]>(static_cast<std::size_t>(threads_))),
          stopSignal_(stopSignal) {}

    int threads() const { return threads_; }
    WorkerStatus& status(int worker) { return statuses_[static_cast<std::size_t>(worker)]; }
    const WorkerStatus& status(int worker) const {
        return statuses_[static_cast<std::size_t>(worker)];
    }
    std::stop_source stopSource() const { return stop_; }
    // Whether a stop was requested or a stop signal came.
    bool stopRequested() const {
        return stop_.stop_requested() ||
               (stopSignal_ != nullptr && stopSignal_->load(std::memory_order_relaxed) != 0);
    }

    // Does tasks 0 to tasks - 1, each task once, taken in order by whichever
    // thread is free. Each thread first makes its worker with
    // makeWorker(worker) (worker 0 to threads() - 1), then calls
    // work(task, stopToken) for each task it takes. Meanwhile the calling
    // thread calls tick() every `interval` (when given). Returns once every
    // thread has ended: all tasks done, or a stop requested.
    template <class MakeWorker>
    void run(std::uint64_t tasks, MakeWorker&& makeWorker, std::chrono::milliseconds interval = {},
             const std::function<void()>& tick = {}) {
        std::atomic<std::uint64_t> next{0};
        int running = threads_;
        {
            std::vector<std::jthread> threads;
            threads.reserve(static_cast<std::size_t>(threads_));
            for (int worker = 0; worker < threads_; ++worker) {
                threads.emplace_back([&, worker] {
                    auto work = makeWorker(worker);
                    for (std::uint64_t task = next++; task < tasks && !watchStop(); task = next++)
                        work(task, stop_.get_token());
                    std::lock_guard lock(mutex_);
                    --running;
                    ended_.notify_all();
                });
            }
            watch(running, interval, tick);
        } // the threads are joined here
    }

  private:
    // How often the calling thread looks at the stop signal.
    static constexpr std::chrono::milliseconds SIGNAL_WATCH{5};

    // Turns a stop signal into a requested stop; whether a stop is requested.
    bool watchStop() {
        if (stopSignal_ != nullptr && stopSignal_->load(std::memory_order_relaxed) != 0)
            stop_.request_stop();
        return stop_.stop_requested();
    }

    void watch(const int& running, std::chrono::milliseconds interval,
               const std::function<void()>& tick) {
        using Clock = std::chrono::steady_clock;
        auto nextTick = Clock::now() + interval;
        std::unique_lock lock(mutex_);
        while (running > 0) {
            ended_.wait_for(lock, SIGNAL_WATCH);
            watchStop();
            if (!tick || interval.count() <= 0 || running == 0 || Clock::now() < nextTick) continue;
            lock.unlock();
            tick();
            lock.lock();
            nextTick = Clock::now() + interval;
        }
    }

    int threads_;
    std::unique_ptr<WorkerStatus[]> statuses_;
    const std::atomic<int>* stopSignal_;
    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable ended_;
};

} // namespace tolvane
