#pragma once
// @brief What the idle pill needs of conversation capture: whether its capsule takes the
// pill's place now, and the view that draws it. Conversation capture fills the one slot of the
// process (`IdleConversation::setCurrent`); IdlePanel.qml reads it through the singleton
// `IdleConversationSlot` and loads the view with the object as its `status`.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vesko::overlay {

class IdleConversation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by conversation capture")
    Q_PROPERTY(bool showsConversation READ showsConversation NOTIFY showsConversationChanged)
    Q_PROPERTY(QUrl view READ view CONSTANT)
public:
    explicit IdleConversation(QUrl view = {}, QObject *parent = nullptr);

    bool showsConversation() const { return m_shows; }
    void setShowsConversation(bool shows);
    QUrl view() const { return m_view; }

    /// The process's one conversation, or none.
    static IdleConversation *current();
    static void setCurrent(IdleConversation *conversation);

Q_SIGNALS:
    void showsConversationChanged();

private:
    QUrl m_view;
    bool m_shows = false;
};

class IdleConversationSlot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(vesko::overlay::IdleConversation *conversation READ conversation NOTIFY conversationChanged)
public:
    explicit IdleConversationSlot(QObject *parent = nullptr);
    IdleConversation *conversation() const { return IdleConversation::current(); }

Q_SIGNALS:
    void conversationChanged();
};

} // namespace vesko::overlay
