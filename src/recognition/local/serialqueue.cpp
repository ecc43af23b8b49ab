/*
 * Runs queued items on one worker thread that shares the deque and the stop flag with callers
 * under the mutex, so an item must not call sync() on its own queue, where the thread would wait
 * for itself.
 */
#include "serialqueue.h"

#include <pthread.h>

namespace vesko::localrecognition {

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
{
    m_thread = std::thread([this] { loop(); });
    // Thread names hold 15 bytes.
    pthread_setname_np(m_thread.native_handle(), m_label.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::loop()
{
    while (true) {
        std::function<void()> item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            // Empty here means stopping; items still queued at that point run first.
            if (m_items.empty())
                return;
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        // Runs without the lock, so an item can queue more work.
        item();
    }
}

} // namespace vesko::localrecognition
