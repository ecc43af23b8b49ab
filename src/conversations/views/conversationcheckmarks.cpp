/*
 * Holds one process-wide timestamp that check marks set through markChecked(), and hands C++ and
 * QML the same object.
 */
#include "conversationcheckmarks.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace vesko {

ConversationCheckmarks &ConversationCheckmarks::shared()
{
    static ConversationCheckmarks *instance = new ConversationCheckmarks();
    return *instance;
}

ConversationCheckmarks *ConversationCheckmarks::create(QQmlEngine *, QJSEngine *)
{
    ConversationCheckmarks *instance = &shared();
    // The engine must not delete the process-wide object.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void ConversationCheckmarks::markChecked()
{
    // Without a clock set, the system time in UTC is used; the signal goes out even if the new
    // moment equals the old.
    m_lastCheckedAt = m_now ? m_now() : QDateTime::currentDateTimeUtc();
    Q_EMIT lastCheckedAtChanged();
}

void ConversationCheckmarks::setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

} // namespace vesko

#include "moc_conversationcheckmarks.cpp"
