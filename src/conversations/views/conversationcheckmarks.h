#pragma once
// @brief The moment the last summary step was ticked as done, shared by every check mark.
//
// One process-wide value, the distant past until a check mark turns done. The summary's
// all-done burst reads it to tell how recently an item was done; the marks only write it.

#include <QDateTime>
#include <QObject>

#include <functional>
#include <QtQml/qqmlregistration.h>

QT_BEGIN_NAMESPACE
class QJSEngine;
class QQmlEngine;
QT_END_NAMESPACE

namespace vesko {

class ConversationCheckmarks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QDateTime lastCheckedAt READ lastCheckedAt NOTIFY lastCheckedAtChanged)
public:
    /// The one instance; QML gets the same object (through create(), since nothing else can
    /// make one).
    static ConversationCheckmarks &shared();
    static ConversationCheckmarks *create(QQmlEngine *, QJSEngine *);

    /// The earliest date: no mark has been done yet.
    static QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }
    QDateTime lastCheckedAt() const { return m_lastCheckedAt; }
    /// A mark turned done now.
    Q_INVOKABLE void markChecked();
    /// For tests and the clock of the application.
    void setClock(std::function<QDateTime()> now);

Q_SIGNALS:
    void lastCheckedAtChanged();

private:
    ConversationCheckmarks() = default;

    QDateTime m_lastCheckedAt = distantPast();
    std::function<QDateTime()> m_now;
};

} // namespace vesko
