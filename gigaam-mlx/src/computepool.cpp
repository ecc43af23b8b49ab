/*
 * Spreads index loops over worker threads, with the calling thread working alongside them.
 * parallelFor publishes a job under the mutex and wakes the workers; all threads then claim
 * indices from one atomic counter, and the caller waits until active is zero. parallelRanges cuts
 * a range into parts and hands them to parallelFor.
 */
#include "gigaam/tensor.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace gigaam {

namespace {
// Set while this thread runs items, so that a nested call can be recognised.
thread_local bool tl_insideJob = false;
}

struct ComputePool::Impl {
    std::mutex submitMutex; // one job at a time
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<std::thread> workers;
    int threads = 1;

    // The current job.
    const std::function<void(int64_t, int)> *body = nullptr;
    int64_t count = 0;
    std::atomic<int64_t> next{0};
    std::atomic<int> nextWorkerId{1};
    uint64_t generation = 0;
    // Workers that have not finished the current job; the caller is not counted.
    int active = 0;
    bool stopping = false;

    void runItems()
    {
        int worker = nextWorkerId.fetch_add(1);
        tl_insideJob = true;
        for (;;) {
            // Each index goes to one thread. With count 3 and two threads, 0 to 2 are run, while 3
            // and 4 end the two loops.
            int64_t i = next.fetch_add(1);
            if (i >= count)
                break;
            (*body)(i, worker);
        }
        tl_insideJob = false;
    }

    void workerLoop()
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
            }
            runItems();
            {
                std::lock_guard lock(mutex);
                if (--active == 0)
                    done.notify_one();
            }
        }
    }

    void start(int n)
    {
        // The old workers must be joined before stopping is cleared, or one could miss the request
        // and keep waiting.
        stop();
        threads = std::max(1, n);
        stopping = false;
        // Starts at 1 because the caller is a thread of the job too: n = 4 creates three workers.
        for (int i = 1; i < threads; ++i)
            workers.emplace_back([this] { workerLoop(); });
    }

    void stop()
    {
        {
            // The lock is released before joining, since waking workers need it to leave their
            // wait.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto &t : workers)
            t.join();
        workers.clear();
    }
};

ComputePool::ComputePool()
    : m_impl(std::make_unique<Impl>())
{
    // OpenBLAS stays on the calling thread; the pool does the splitting.
    openblas_set_num_threads(1);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    m_impl->start(cpus > 0 ? static_cast<int>(cpus) : 1);
}

ComputePool::~ComputePool()
{
    m_impl->stop();
}

ComputePool &ComputePool::shared()
{
    static ComputePool pool;
    return pool;
}

int ComputePool::threadCount() const
{
    return m_impl->threads;
}

void ComputePool::setThreadCount(int count)
{
    // parallelFor holds this mutex for its whole job, so a resize waits for that job to end.
    std::lock_guard submit(m_impl->submitMutex);
    openblas_set_num_threads(1);
    m_impl->start(count);
}

void ComputePool::parallelFor(int64_t n, const std::function<void(int64_t, int)> &body)
{
    if (n <= 0)
        return;
    Impl &p = *m_impl;
    // A nested job must run inline: it would otherwise wait for submitMutex, held by the outer job
    // that is waiting for this very body.
    if (tl_insideJob || n == 1 || p.threads == 1) {
        for (int64_t i = 0; i < n; ++i)
            body(i, 0);
        return;
    }
    std::lock_guard submit(p.submitMutex);
    {
        std::lock_guard lock(p.mutex);
        p.body = &body;
        p.count = n;
        p.next.store(0);
        p.nextWorkerId.store(1);
        p.active = static_cast<int>(p.workers.size());
        ++p.generation;
    }
    p.wake.notify_all();
    // The caller is worker 0.
    tl_insideJob = true;
    for (;;) {
        int64_t i = p.next.fetch_add(1);
        if (i >= n)
            break;
        body(i, 0);
    }
    tl_insideJob = false;
    std::unique_lock lock(p.mutex);
    // body points to the caller's function, so returning earlier could leave workers with a
    // dangling pointer.
    p.done.wait(lock, [&] { return p.active == 0; });
    p.body = nullptr;
}

void ComputePool::parallelRanges(int64_t n, const std::function<void(int64_t, int64_t)> &body,
                                 int64_t minPerRange)
{
    if (n <= 0)
        return;
    // For n = 100, minPerRange = 8 and 16 threads, 100 / 8 gives 12 parts. The bounds start 0, 8,
    // 16, 25; neighbours share a bound, so nothing is skipped or repeated.
    int64_t parts = std::min<int64_t>(threadCount(), std::max<int64_t>(1, n / std::max<int64_t>(1, minPerRange)));
    if (parts <= 1 || tl_insideJob) {
        body(0, n);
        return;
    }
    parallelFor(parts, [&](int64_t part, int) {
        int64_t begin = n * part / parts;
        int64_t end = n * (part + 1) / parts;
        if (begin < end)
            body(begin, end);
    });
}

} // namespace gigaam
