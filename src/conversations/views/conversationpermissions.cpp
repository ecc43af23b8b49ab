/*
 * Turns two stored answers, the microphone flag and the call audio status, into the texts and
 * button the views bind to. Reads go through the functions in m_system: refresh() stores a new
 * status, readMicrophone() a new flag, and both then call m_announcer. The getters work from the
 * stored values alone, so reading a property asks the system nothing.
 */
#include "conversationpermissions.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPointer>

#include <utility>

namespace vesko {

ConversationPermissions::ConversationPermissions(QObject *parent)
    : ConversationPermissions(System{}, parent)
{
}

// m_system is declared before m_callAudio, whose first value comes from calling it.
ConversationPermissions::ConversationPermissions(System system, QObject *parent)
    : QObject(parent)
    , m_system(std::move(system))
    , m_callAudio(m_system.status())
{
    // The cast gives null when the application is not a QGuiApplication, and then an activation
    // re-reads nothing.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refresh();
        });
    }
    m_announcer.settle();
}

QString ConversationPermissions::microphoneDetail() const
{
    return m_microphone ? QStringLiteral("Уже разрешён") : QStringLiteral("Vesko спросит при первой записи");
}

void ConversationPermissions::readMicrophone()
{
    if (!m_system.microphone) {
        m_microphone = false;
        m_announcer.announce();
        return;
    }
    // With this as the context, an answer that arrives after the object is destroyed is dropped.
    QCoro::connect(m_system.microphone(), this, [this](bool ready) {
        m_microphone = ready;
        m_announcer.announce();
    });
}

QString ConversationPermissions::callAudioCardDetail() const
{
    switch (m_callAudio) {
    case Status::granted: return QStringLiteral("Разрешено: Vesko записывает звук звонка напрямую, даже в наушниках");
    case Status::denied: return QStringLiteral("Запрещено. Включи Vesko в «Запись звука системы» в настройках системы");
    case Status::unknown: break;
    }
    return QStringLiteral("Звук из Zoom, Телемоста, Telegram. Без разрешения в наушниках Vesko слышит только тебя");
}

QString ConversationPermissions::callAudioSettingsDetail() const
{
    if (m_callAudio == Status::unknown)
        return QStringLiteral("Без разрешения в наушниках Vesko слышит только тебя");
    return callAudioCardDetail();
}

QString ConversationPermissions::callAudioButton() const
{
    switch (m_callAudio) {
    case Status::granted: return {};
    case Status::denied: return QStringLiteral("Открыть настройки");
    case Status::unknown: break;
    }
    return QStringLiteral("Разрешить");
}

void ConversationPermissions::refresh()
{
    m_callAudio = m_system.status();
    m_announcer.announce();
}

void ConversationPermissions::pressCallAudioButton()
{
    switch (m_callAudio) {
    case Status::granted: return;
    case Status::denied:
        m_system.openSystemSettings();
        return;
    case Status::unknown: break;
    }
    // The answer itself is not used: what the system reports afterwards is.
    m_system.request([self = QPointer<ConversationPermissions>(this)](bool) {
        // The request may be answered after this object has gone, hence the QPointer and this
        // test.
        if (self)
            self->refresh();
    });
}

} // namespace vesko

#include "moc_conversationpermissions.cpp"
