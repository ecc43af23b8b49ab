#pragma once
// A labelled serial queue on its own thread: work items run one at a time in submission
// order. sync() suspends the calling thread until its item has run and hands back the
// item's result or exception.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace vesko::localrecognition {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    /// Runs what is queued, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> work);

    template<typename F>
    std::invoke_result_t<F> sync(F work)
    {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        std::future<R> done = task->get_future();
        async([task] { (*task)(); });
        return done.get();
    }

    const std::string &label() const { return m_label; }
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void loop();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vesko::localrecognition
