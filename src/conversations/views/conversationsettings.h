#pragma once
// @brief The "Разговоры" section of the settings: offering to record calls, the applications
// where no offer is made, what shows while recording, hiding the panel from screen capture, the
// panel's global keys, the call's own audio, echo cancellation and summaries right after a
// recording. Each value lives in the settings store under the key its reader uses; the section
// redraws when anyone writes one of them.
//
//   ConversationSettings page(defaults, [&] { return conversations.ownerID(); });
//   page.setCompact(true);   // "VeskoMac.conversationCompact": the capsule at the bottom

#include "conversationpermissions.h"

#include <conversations/engine/enginefollower.h>

#include <support/propertyannouncer.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko {

class TypedSettings;
class ConversationsModel;

class ConversationSettings : public QObject, public EngineFollower {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings page")
    Q_PROPERTY(bool offerCalls READ offerCalls WRITE setOfferCalls NOTIFY offerCallsChanged)
    Q_PROPERTY(QString ignoredApplications READ ignoredApplications NOTIFY ignoredApplicationsChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
    Q_PROPERTY(QVariantList compactOptions READ compactOptions CONSTANT)
    Q_PROPERTY(bool hiddenFromCapture READ hiddenFromCapture WRITE setHiddenFromCapture NOTIFY hiddenFromCaptureChanged)
    Q_PROPERTY(QString recordingKeys READ recordingKeys CONSTANT)
    Q_PROPERTY(QString momentKeys READ momentKeys CONSTANT)
    Q_PROPERTY(bool echoCancellation READ echoCancellation WRITE setEchoCancellation NOTIFY echoCancellationChanged)
    Q_PROPERTY(bool summaryConsent READ summaryConsent WRITE setSummaryConsent NOTIFY summaryConsentChanged)
    Q_PROPERTY(vesko::ConversationPermissions *permissions READ permissions CONSTANT)
    Q_PROPERTY(bool packShown READ packShown NOTIFY packShownChanged)
    Q_PROPERTY(QString packDetail READ packDetail NOTIFY packDetailChanged)
    Q_PROPERTY(QString packControl READ packControl NOTIFY packControlChanged)
    Q_PROPERTY(QString packButton READ packButton NOTIFY packButtonChanged)
    Q_PROPERTY(double packProgress READ packProgress NOTIFY packProgressChanged)
public:
    static const QString kOfferCalls;        // "VeskoMac.offerCallRecording", true when absent
    static const QString kIgnoredApps;       // "VeskoMac.callIgnoredApps": identifier → name
    static const QString kCompact;           // "VeskoMac.conversationCompact", false when absent
    static const QString kHiddenFromCapture; // "VeskoMac.conversationPanelHiddenFromCapture", true
    static const QString kEchoCancellation;  // "VeskoMac.conversationEchoCancellation", true

    /// `owner`: the signed-in account, whose summary consent the section shows.
    ConversationSettings(TypedSettings &defaults, std::function<std::optional<QString>()> owner, QObject *parent = nullptr);
    ConversationSettings(TypedSettings &defaults, std::function<std::optional<QString>()> owner, ConversationPermissions::System system,
                         QObject *parent = nullptr);

    bool offerCalls() const;
    void setOfferCalls(bool on);
    /// The ignored applications' and sites' names, sorted and joined by ", "; empty: none.
    QString ignoredApplications() const;
    /// "Сбросить": forgets every ignored application.
    Q_INVOKABLE void clearIgnoredApplications();
    bool compact() const;
    void setCompact(bool compact);
    /// "Панель сбоку" (false) and "Капсулу внизу" (true).
    QVariantList compactOptions() const;
    bool hiddenFromCapture() const;
    void setHiddenFromCapture(bool hidden);
    /// The panel's global keys as the computer names them.
    QString recordingKeys() const;
    QString momentKeys() const;
    /// Where the keys work in this session, read as the page is made: every window, X windows
    /// only (a Wayland session without the shortcuts portal), or why they do not.
    Q_INVOKABLE QString keysReach() const;
    bool echoCancellation() const;
    void setEchoCancellation(bool on);
    /// "vesko.conversations.summaryConsent." + the owner; off and unchangeable when signed out.
    bool summaryConsent() const;
    void setSummaryConsent(bool on);

    /// The conversations model whose recognition and voice models the "Звук" group shows.
    void setEngine(ConversationsModel *engine);
    ConversationPermissions *permissions() const { return m_permissions; }
    bool packShown() const { return m_engine != nullptr; }
    /// The model's status while preparing, "Готово, работает без интернета", the failure, or
    /// "Загрузим один раз".
    QString packDetail() const;
    /// "progress" while preparing, "button" while not ready, empty when ready.
    QString packControl() const;
    /// "Повторить" after a failure, else "Загрузить".
    QString packButton() const;
    /// The download's fraction; -1 while it is unknown.
    double packProgress() const;
    Q_INVOKABLE void prepareAssets();
    /// The page came on screen: the permission and the models are read afresh.
    Q_INVOKABLE void pageShown();

Q_SIGNALS:
    void offerCallsChanged();
    void ignoredApplicationsChanged();
    void compactChanged();
    void hiddenFromCaptureChanged();
    void echoCancellationChanged();
    void summaryConsentChanged();
    void packShownChanged();
    void packDetailChanged();
    void packControlChanged();
    void packButtonChanged();
    void packProgressChanged();

private:
    std::optional<QString> consentKey() const;
    TypedSettings &m_defaults;
    std::function<std::optional<QString>()> m_owner;
    ConversationPermissions *m_permissions;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
