/*
 * Obtains an idle lock from logind over D-Bus and keeps it in one process-wide slot.
 * RecordingActivitySlot::begin() asks the provider, whose answer comes through a callback, at once
 * or later, and the token it brings is the lock. Each begin() and end() advances an attempt
 * counter, by which a late answer is recognised and discarded.
 */
#include "recordingactivity.h"

#include <support/diagnosticlogger.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vesko {

LogindRecordingActivity::LogindRecordingActivity(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

void LogindRecordingActivity::begin(const QString &reason, std::function<void(Token)> done)
{
    if (!m_bus.isConnected()) {
        DiagnosticLogger::shared().warn(QStringLiteral("Conversations"),
                                        QStringLiteral("recording activity unavailable: no system bus"));
        done({});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // Idle only: a suspend the user asks for still happens, and the call detector stops the
    // recording when logind announces it.
    call << QStringLiteral("idle") << QStringLiteral("Vesko") << reason << QStringLiteral("block");
    // The call does not block; if logind stays silent for 5000 ms the reply turns into an error
    // and `done` gets an empty token. The watcher has no parent, so the handler must delete it.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done = std::move(done)](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid()) {
            DiagnosticLogger::shared().warn(QStringLiteral("Conversations"),
                                            QStringLiteral("recording activity unavailable: %1").arg(reply.error().message()));
            done({});
            return;
        }
        // The lock lasts as long as this descriptor stays open.
        done(std::make_shared<QDBusUnixFileDescriptor>(reply.value()));
    });
}

RecordingActivitySlot &RecordingActivitySlot::shared()
{
    static RecordingActivitySlot slot;
    return slot;
}

std::shared_ptr<RecordingActivity> RecordingActivitySlot::provider()
{
    // Created on first use, so the default system bus connection is not requested before a
    // recording needs it or when another provider was set.
    if (!m_provider)
        m_provider = std::make_shared<LogindRecordingActivity>();
    return m_provider;
}

void RecordingActivitySlot::setProvider(std::shared_ptr<RecordingActivity> provider)
{
    m_provider = std::move(provider);
}

void RecordingActivitySlot::begin(const QString &reason)
{
    // m_pending covers the time between the request and its answer, when m_token is still empty
    // and a second begin() would ask for a second lock.
    if (m_token || m_pending)
        return;
    // Must be set before the provider is called: without a bus it answers inside begin(), and
    // setting the flag afterwards would leave it true and block later attempts.
    m_pending = true;
    const quint64 attempt = ++m_attempt;
    provider()->begin(reason, [this, attempt](RecordingActivity::Token token) {
        // An end() meanwhile drops the answer, and with it the lock.
        if (attempt != m_attempt)
            return;
        m_pending = false;
        // A refusal stores an empty token, so the slot is neither held nor pending and the next
        // begin() tries again.
        m_token = std::move(token);
    });
}

void RecordingActivitySlot::end()
{
    // Makes an outstanding answer stale: begin() takes attempt 1, end() moves to 2, a new begin()
    // to 3, and the answer to 1 is then ignored while 3 is awaited.
    ++m_attempt;
    m_pending = false;
    m_token.reset();
}

} // namespace vesko
