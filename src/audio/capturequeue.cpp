#include "capturequeue.h"

#include "clock.h"

#include <QCoreApplication>

namespace vesko {

CaptureQueue::CaptureQueue(Clock &clock, const QString &label, bool ownThread)
    : m_clock(clock)
    , m_label(label)
{
    m_context = new QObject();
    if (ownThread) {
        m_thread = new QThread();
        m_thread->setObjectName(label);
        m_context->moveToThread(m_thread);
        m_thread->start();
    }
}

CaptureQueue::~CaptureQueue()
{
    if (m_thread && isCurrent()) {
        // The last owner let go inside an item of this queue: the thread cannot wait for
        // itself. It ends after this item; the context goes on the thread, and the thread
        // object where it belongs, once finished.
        m_context->deleteLater();
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        m_thread->quit();
        return;
    }
    if (m_thread) {
        QMetaObject::invokeMethod(m_context, [ctx = m_context] { delete ctx; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    } else {
        delete m_context;
    }
}

void CaptureQueue::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

Clock::TimerId CaptureQueue::schedule(Duration delay, std::function<void()> work)
{
    return m_clock.schedule(delay, m_context, std::move(work));
}

void CaptureQueue::cancel(Clock::TimerId id) { m_clock.cancel(id); }

void CaptureQueue::drain()
{
    if (m_thread && !isCurrent())
        QMetaObject::invokeMethod(m_context, [] {}, Qt::BlockingQueuedConnection);
    else
        QCoreApplication::processEvents();
}

bool CaptureQueue::isCurrent() const { return QThread::currentThread() == m_context->thread(); }

} // namespace vesko
