#include "tensor/tensor.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace tensor {

namespace {

thread_local bool tl_insideJob = false;
thread_local ComputePool *tl_pool = nullptr; // a Use's, on this thread

// How long a thread waits awake for the next job before it sleeps, and how long the caller waits
// awake for the last item. Only the first few µs are pause instructions; after that the waiting
// thread yields its core between looks, so that where the cores are shared the thread that holds
// the last item (or anyone else) runs instead of the wait; on idle cores a yield returns at once.
constexpr auto kWorkerAwake = std::chrono::microseconds(50);
constexpr auto kCallerAwake = std::chrono::microseconds(500);
constexpr int kPauseSpins = 200;

// Looks of one wait: true while it should look again.
class AwakeWait {
public:
    explicit AwakeWait(std::chrono::microseconds budget)
        : m_budget(budget)
    {
    }
    bool next()
    {
        if (m_spins < kPauseSpins) {
            ++m_spins;
            __builtin_ia32_pause();
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_spins == kPauseSpins) {
            ++m_spins;
            m_since = now;
        }
        if (now - m_since >= m_budget)
            return false;
        sched_yield();
        return true;
    }

private:
    std::chrono::microseconds m_budget;
    std::chrono::steady_clock::time_point m_since;
    int m_spins = 0;
};

// Ranges a thread owns in a job of ranges: its own share comes in this many pieces, so that a
// thread that is late (a busy neighbour, the system) leaves pieces of its share to the others
// and costs the job no more than what it does not do.
constexpr int64_t kRangesPerThread = 4;
// Items a thread can own in a job whose items have owners (more make a plain job).
constexpr int64_t kOwnedPerThread = 32;

// The job in one word, so that taking an item and learning which job it belongs to is one
// atomic step: generation (32 bits), affine (1), item count (15), next item (16).
constexpr int64_t kMaxItems = (int64_t{1} << 15) - 1;

constexpr uint64_t pack(uint32_t generation, bool affine, int64_t count)
{
    return (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(affine) << 31) |
        (static_cast<uint64_t>(count) << 16);
}
constexpr uint32_t generationOf(uint64_t s)
{
    return static_cast<uint32_t>(s >> 32);
}
constexpr bool affineOf(uint64_t s)
{
    return (s >> 31) & 1u;
}
constexpr int64_t countOf(uint64_t s)
{
    return static_cast<int64_t>((s >> 16) & 0x7fffu);
}
constexpr int64_t itemOf(uint64_t s)
{
    return static_cast<int64_t>(s & 0xffffu);
}

} // namespace

// A job is done when all its items are: threads the system holds up are not waited for (their
// items go to the others), and a thread that comes late finds no item and touches nothing.
struct ComputePool::Impl {
    std::mutex submitMutex; // one job at a time
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<std::thread> workers;
    int threads = 1;

    std::atomic<uint64_t> state{0};
    const FunctionRef<void(int64_t, int)> *body = nullptr; // valid while an item of the job is not done
    std::atomic<int64_t> finished{0};
    // Per item of an affine job: 2·generation + 1 while it is free to take, 2·generation once
    // taken. A thread that comes late with an older generation expects a value that is gone.
    // Thread w owns items [w·owned, (w + 1)·owned) and takes them first.
    std::unique_ptr<std::atomic<uint64_t>[]> slots;
    std::atomic<int64_t> owned{1};
    std::atomic<bool> stopping{false};

    bool claim(int64_t item, uint32_t generation)
    {
        uint64_t free = 2 * static_cast<uint64_t>(generation) + 1;
        return slots[item].compare_exchange_strong(free, free - 1, std::memory_order_acq_rel);
    }

    void runItem(uint64_t s, int64_t item, int worker)
    {
        (*body)(item, worker);
        if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == countOf(s)) {
            std::lock_guard lock(mutex);
            done.notify_all();
        }
    }

    // Takes items of the job seen in s (and of any job after it) until there are none left.
    void participate(uint64_t s, int worker)
    {
        const bool outer = tl_insideJob; // a helper may be inside a job of its own pool
        tl_insideJob = true;
        // An affine job's items of thread w go to it first, in order; then it takes what is left
        // of any thread's.
        if (affineOf(s)) {
            const int64_t per = owned.load(std::memory_order_acquire);
            for (int64_t item = worker * per; item < std::min(countOf(s), (worker + 1) * per); ++item)
                if (claim(item, generationOf(s)))
                    runItem(s, item, worker);
        }
        for (;;) {
            s = state.fetch_add(1, std::memory_order_acq_rel);
            const int64_t item = itemOf(s);
            if (item >= countOf(s))
                break;
            if (affineOf(s) && !claim(item, generationOf(s)))
                continue;
            runItem(s, item, worker);
        }
        tl_insideJob = outer;
    }

    // `seen` is the generation when the pool started: a job published before the thread first
    // runs is still its to join.
    void workerLoop(int worker, uint32_t seen)
    {
        for (;;) {
            uint64_t s = state.load(std::memory_order_acquire);
            AwakeWait awake(kWorkerAwake);
            while (generationOf(s) == seen && !stopping.load(std::memory_order_relaxed) && awake.next())
                s = state.load(std::memory_order_acquire);
            if (generationOf(s) == seen && !stopping.load()) {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping.load() || generationOf(state.load()) != seen; });
                s = state.load(std::memory_order_acquire);
            }
            if (stopping.load())
                return;
            seen = generationOf(s);
            participate(s, worker);
        }
    }

    void start(int n)
    {
        stop();
        threads = std::max(1, n);
        slots = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(threads * kOwnedPerThread));
        for (int64_t i = 0; i < threads * kOwnedPerThread; ++i)
            slots[i].store(0);
        stopping.store(false);
        const uint32_t seen = generationOf(state.load(std::memory_order_acquire));
        for (int i = 1; i < threads; ++i)
            workers.emplace_back([this, i, seen] { workerLoop(i, seen); });
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping.store(true);
        }
        wake.notify_all();
        for (auto &t : workers)
            t.join();
        workers.clear();
    }

    void run(int64_t n, const FunctionRef<void(int64_t, int)> &job, bool affine)
    {
        std::lock_guard submit(submitMutex);
        body = &job;
        finished.store(0, std::memory_order_relaxed);
        const uint32_t generation = generationOf(state.load()) + 1;
        const bool affineJob = affine && n <= threads * kOwnedPerThread;
        if (affineJob) {
            for (int64_t i = 0; i < n; ++i)
                slots[i].store(2 * static_cast<uint64_t>(generation) + 1, std::memory_order_relaxed);
            owned.store((n + threads - 1) / threads, std::memory_order_relaxed);
        }
        const uint64_t s = pack(generation, affineJob, n);
        {
            std::lock_guard lock(mutex);
            state.store(s, std::memory_order_release);
        }
        wake.notify_all();
        participate(s, 0); // the caller is thread 0
        AwakeWait awake(kCallerAwake);
        while (finished.load(std::memory_order_acquire) < n && awake.next()) {
        }
        if (finished.load(std::memory_order_acquire) < n) {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return finished.load() >= n; });
        }
        body = nullptr;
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

ComputePool::ComputePool(int threads)
    : m_impl(std::make_unique<Impl>())
{
    openblas_set_num_threads(1);
    m_impl->start(threads);
}

ComputePool::~ComputePool()
{
    m_impl->stop();
}

ComputePool &ComputePool::shared()
{
    if (tl_pool)
        return *tl_pool;
    static ComputePool pool;
    return pool;
}

ComputePool::Use::Use(ComputePool &pool)
    : m_previous(tl_pool)
{
    tl_pool = &pool;
}

ComputePool::Use::~Use()
{
    tl_pool = m_previous;
}

int ComputePool::threadCount() const
{
    return m_impl->threads;
}

void ComputePool::setThreadCount(int count)
{
    std::lock_guard submit(m_impl->submitMutex);
    openblas_set_num_threads(1);
    m_impl->start(count);
}

void ComputePool::parallelFor(int64_t n, FunctionRef<void(int64_t, int)> body)
{
    if (n <= 0)
        return;
    if (tl_insideJob || n == 1 || m_impl->threads == 1) {
        for (int64_t i = 0; i < n; ++i)
            body(i, 0);
        return;
    }
    if (n > kMaxItems) {
        // More items than a job holds: each takes a run of them.
        auto group = [&](int64_t g, int worker) {
            for (int64_t i = n * g / kMaxItems; i < n * (g + 1) / kMaxItems; ++i)
                body(i, worker);
        };
        m_impl->run(kMaxItems, group, false);
        return;
    }
    m_impl->run(n, body, false);
}

void ComputePool::parallelForOwned(int64_t n, FunctionRef<void(int64_t, int)> body)
{
    if (tl_insideJob || n <= 1 || m_impl->threads == 1 || n > m_impl->threads * kOwnedPerThread) {
        parallelFor(n, body);
        return;
    }
    m_impl->run(n, body, true);
}

void ComputePool::help(FunctionRef<bool()> stopped, int worker)
{
    Impl &d = *m_impl;
    const Use use(*this);
    // One generation back: the job under way (if any is left of it) is joined at once.
    uint32_t seen = generationOf(d.state.load(std::memory_order_acquire)) - 1;
    for (;;) {
        uint64_t s = d.state.load(std::memory_order_acquire);
        AwakeWait awake(kWorkerAwake);
        while (generationOf(s) == seen && !stopped() && awake.next())
            s = d.state.load(std::memory_order_acquire);
        if (generationOf(s) == seen && !stopped()) {
            std::unique_lock lock(d.mutex);
            d.wake.wait(lock, [&] { return stopped() || d.stopping.load() || generationOf(d.state.load()) != seen; });
            s = d.state.load(std::memory_order_acquire);
        }
        if (stopped() || d.stopping.load())
            return;
        seen = generationOf(s);
        d.participate(s, worker);
    }
}

void ComputePool::wakeHelpers()
{
    {
        std::lock_guard lock(m_impl->mutex);
    }
    m_impl->wake.notify_all();
}

void ComputePool::parallelRanges(int64_t n, FunctionRef<void(int64_t, int64_t)> body, int64_t minPerRange)
{
    if (n <= 0)
        return;
    const int64_t parts = std::min<int64_t>(threadCount() * kRangesPerThread,
                                            std::max<int64_t>(1, n / std::max<int64_t>(1, minPerRange)));
    if (parts <= 1 || tl_insideJob || threadCount() == 1) {
        body(0, n);
        return;
    }
    auto part = [&](int64_t p, int) {
        const int64_t begin = n * p / parts, end = n * (p + 1) / parts;
        if (begin < end)
            body(begin, end);
    };
    m_impl->run(parts, part, true);
}

} // namespace tensor
