#pragma once
// @brief The harness's own reader of the accessibility bus: plain D-Bus calls on a connection of
// its own, each waited for with a deadline, and nothing else dispatched meanwhile.
//
// libatspi, which the harness used before, dispatches the bus's queued events inside each call
// it waits on, and its event handling makes calls of its own: with a program that announces
// much (Firefox, a VTE terminal) the test process re-entered libdbus's dispatch and hung there.
// Here a call blocks only on its own reply, events reach only a focus follower that asked for
// them, and they come through the event loop.

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace vesko::e2e::a11y {

/// An object on the bus: the application's connection name and the object's path.
struct Node {
    QString service;
    QString path;
    bool isNull() const;
    bool operator==(const Node &) const = default;
};

/// The registry's root, whose children are the applications.
Node desktop();
/// The root of the application that `node` belongs to.
Node applicationOf(const Node &node);
/// The applications on the bus.
std::vector<Node> applications();
/// The process of an application's connection (asked once per name, whose names are never
/// reused); 0 when the bus cannot tell.
qint64 processOf(const QString &service);

int childCount(const Node &node);
std::optional<Node> childAt(const Node &node, int index);
std::optional<Node> parentOf(const Node &node);
QString nameOf(const Node &node);
QString descriptionOf(const Node &node);
uint roleOf(const Node &node);
QString roleNameOf(const Node &node);
/// The state bits (AtspiStateType's numbers); none when the object did not answer.
std::optional<quint64> statesOf(const Node &node);
/// The object's text; none when it offers no text.
std::optional<QString> textOf(const Node &node);
/// The screen rectangle; none when it offers no place.
std::optional<QRect> screenExtentsOf(const Node &node);
/// The names of the object's actions, empty when it offers none.
QStringList actionNamesOf(const Node &node);
bool doAction(const Node &node, int index);

/// Follows one event kind of the bus ("object:state-changed:focused") from every application,
/// through the event loop, for as long as it lives.
class EventFollower : public QObject {
    Q_OBJECT
public:
    /// `heard` gets the event's source and its first detail.
    EventFollower(const QString &event, std::function<void(const Node &, int)> heard);
    ~EventFollower() override;

    /// Hands over, now, the events the bus had sent before this call: what is read next is as
    /// fresh as the bus. Nothing but this follower's own deliveries runs meanwhile.
    void catchUp();

private Q_SLOTS:
    void arrived(const QDBusMessage &message);

private:
    QString m_event;
    QString m_interface;
    QString m_member;
    QString m_kind;
    std::function<void(const Node &, int)> m_heard;
};

} // namespace vesko::e2e::a11y
