/*
 * Appends diagnostic events to a file as JSON lines without making the reporting threads wait for
 * the disk. append() stamps a line and queues it under m_mutex; run(), on the writer thread, takes
 * one line at a time, releases the lock to encode and write it, then locks again. m_wake tells the
 * writer of new work or of stopping, and m_idle tells flush() that the queue is empty and no write
 * is in progress.
 */
#include "conversationcapturelog.h"

#include "conversationcoding.h"

#include <support/clock.h>
#include <support/filestoreerror.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesko {

ConversationCaptureLog::ConversationCaptureLog(const QString &folder, Clock *clock)
    : m_clock(clock ? *clock : Clock::system())
{
    const QString path = folder + QLatin1Char('/') + fileName();
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw FileSystemError(QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // The mode given to open() applies only to a file it creates; this sets it on one that was
    // already there.
    if (::fchmod(m_fd, 0600) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw FileSystemError(QStringLiteral("cannot protect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Started last, because a throw after this point would destroy a joinable std::thread and end
    // the process.
    m_writer = std::thread([this] { run(); });
}

ConversationCaptureLog::~ConversationCaptureLog()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
    ::close(m_fd);
}

void ConversationCaptureLog::append(const std::string &kind, json::Json fields)
{
    std::unique_lock guard(m_mutex);
    if (m_queue.size() >= queueLimit) {
        ++m_dropped;
        return;
    }
    // Stamped under the lock: the order of the lines is the order of their stamps.
    m_queue.push_back({kind, std::move(fields), toSeconds(m_clock.uptimeNow())});
    guard.unlock();
    m_wake.notify_one();
}

void ConversationCaptureLog::flush()
{
    std::unique_lock guard(m_mutex);
    // m_writing covers the line already taken off the queue but not yet written.
    m_idle.wait(guard, [this] { return m_queue.empty() && !m_writing; });
}

std::size_t ConversationCaptureLog::droppedLines() const
{
    std::lock_guard guard(m_mutex);
    return m_dropped;
}

void ConversationCaptureLog::run()
{
    std::unique_lock guard(m_mutex);
    for (;;) {
        m_wake.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
        // Stopping ends the loop only once the queue is empty, so lines queued before destruction
        // are still tried.
        if (m_queue.empty()) {
            if (m_stopping)
                return;
            continue;
        }
        Line line = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        guard.unlock();

        // Anything but an object is replaced by an empty one, so kind and uptime are still logged.
        json::Json object = line.fields.is_object() ? std::move(line.fields) : json::Json::object();
        object["kind"] = line.kind;
        object["uptime"] = line.uptime;
        std::string text;
        bool encoded = true;
        try {
            conversationcoding::requireFinite(object);
            text = json::writeJson(object, json::WriteOptions{true});
            text += '\n';
        } catch (const std::exception &) {
            encoded = false;
        }
        const char *data = text.data();
        std::size_t left = encoded ? text.size() : 0;
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the line is lost; later lines are still tried
            data += n;
            left -= std::size_t(n);
        }

        guard.lock();
        if (!encoded)
            ++m_dropped;
        m_writing = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

} // namespace vesko
