#pragma once
// @brief What the conversation views show of the permissions a recording needs: the
// microphone (Linux asks for no grant: it is there when the sound server has a source) and the
// call's own audio (CallAudioPermission), with the texts and the button of the onboarding
// card and of the settings page.
//
// The call audio's status is read when this is made, on refresh() (the view appeared) and each
// time the application becomes active, so a change made elsewhere shows without reopening the
// view; after a request it is read afresh, whatever the request answered. The microphone is
// read only by readMicrophone() (the card appeared), off the main thread; until its answer it
// counts as not authorised.
//
//   ConversationPermissions permissions;   // the system's permission
//   permissions.pressCallAudioButton();    // "Разрешить" asks, "Открыть настройки" opens
//
// Main thread only.

#include <audio/audiocapture.h>
#include <conversations/capture/callaudiopermission.h>
#include <support/propertyannouncer.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesko {

class ConversationPermissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation views' models")
    Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized NOTIFY microphoneAuthorizedChanged)
    Q_PROPERTY(QString microphoneDetail READ microphoneDetail NOTIFY microphoneDetailChanged)
    Q_PROPERTY(bool callAudioGranted READ callAudioGranted NOTIFY callAudioGrantedChanged)
    Q_PROPERTY(QString callAudioCardDetail READ callAudioCardDetail NOTIFY callAudioCardDetailChanged)
    Q_PROPERTY(QString callAudioSettingsDetail READ callAudioSettingsDetail NOTIFY callAudioSettingsDetailChanged)
    Q_PROPERTY(QString callAudioButton READ callAudioButton NOTIFY callAudioButtonChanged)
    Q_PROPERTY(bool callAudioButtonPrimary READ callAudioButtonPrimary NOTIFY callAudioButtonPrimaryChanged)
public:
    using Status = CallAudioPermission::Status;
    /// The permissions' calls; the defaults are CallAudioPermission's and the sound server's.
    struct System {
        std::function<Status()> status = &CallAudioPermission::status;
        std::function<void(std::function<void(bool)>)> request = &CallAudioPermission::request;
        std::function<void()> openSystemSettings = &CallAudioPermission::openSystemSettings;
        /// Whether a microphone can be recorded; empty reads as none.
        std::function<QCoro::Task<bool>()> microphone = &AudioCapture::hasInputSource;
    };

    explicit ConversationPermissions(QObject *parent = nullptr);
    ConversationPermissions(System system, QObject *parent);

    /// The sound server answered the last read with a source.
    bool microphoneAuthorized() const { return m_microphone; }
    /// "Уже разрешён" when authorised, else "Vesko спросит при первой записи".
    QString microphoneDetail() const;
    Status callAudio() const { return m_callAudio; }
    bool callAudioGranted() const { return m_callAudio == Status::granted; }
    QString callAudioCardDetail() const;
    QString callAudioSettingsDetail() const;
    /// "Разрешить", "Открыть настройки", or empty when granted.
    QString callAudioButton() const;
    bool callAudioButtonPrimary() const { return m_callAudio == Status::unknown; }

    Q_INVOKABLE void refresh();
    /// Asks the sound server again; the microphone's values announce when the answer differs.
    Q_INVOKABLE void readMicrophone();
    Q_INVOKABLE void pressCallAudioButton();

Q_SIGNALS:
    void microphoneAuthorizedChanged();
    void microphoneDetailChanged();
    void callAudioGrantedChanged();
    void callAudioCardDetailChanged();
    void callAudioSettingsDetailChanged();
    void callAudioButtonChanged();
    void callAudioButtonPrimaryChanged();

private:
    System m_system;
    Status m_callAudio;
    bool m_microphone = false;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
