#include "serialexecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>

namespace vesko {

namespace detail {

namespace {
// One context object per thread that awaits; it lives as long as the thread.
QObject *threadContext()
{
    static thread_local QObject *context = nullptr;
    if (!context) {
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            context = QCoreApplication::instance();
        } else {
            context = new QObject();
            QObject::connect(QThread::currentThread(), &QThread::finished, context, &QObject::deleteLater);
        }
    }
    return context;
}
} // namespace

Resumer::Resumer()
    : m_context(threadContext())
{
}

void Resumer::resume(std::coroutine_handle<> handle) const
{
    if (!m_context)
        return; // the awaiting thread is gone; nothing can run the coroutine
    QMetaObject::invokeMethod(m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

SerialExecutor::SerialExecutor(const QString &name)
{
    m_thread = new QThread();
    m_thread->setObjectName(name);
    m_context = new QObject();
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

SerialExecutor::~SerialExecutor()
{
    if (isCurrent()) {
        // Released by the last item that held it: the thread cannot wait for itself. It ends
        // after this item, and its object goes where it belongs once finished.
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        m_thread->quit();
        return;
    }
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void SerialExecutor::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void SerialExecutor::drain()
{
    if (isCurrent())
        return;
    QSemaphore done;
    post([&done] { done.release(); });
    done.acquire();
}

} // namespace vesko
