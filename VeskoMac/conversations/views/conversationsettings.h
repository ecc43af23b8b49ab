#pragma once
// @brief The "Разговоры" section of the settings: offering to record calls, the applications
// where no offer is made, what shows while recording, hiding the panel from screen capture, the
// panel's global keys, the call's own audio, echo cancellation and summaries right after a
// recording. Each value lives in the settings store under the key its reader uses; the section
// redraws when anyone writes one of them.
//
//   ConversationSettings page(defaults, [&] { return conversations.ownerID(); });
//   page.setCompact(true);   // "VeskoMac.conversationCompact": the capsule at the bottom

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko {

class TypedSettings;

class ConversationSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings page")
    Q_PROPERTY(bool offerCalls READ offerCalls WRITE setOfferCalls NOTIFY changed)
    Q_PROPERTY(QString ignoredApplications READ ignoredApplications NOTIFY changed)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(QVariantList compactOptions READ compactOptions CONSTANT)
    Q_PROPERTY(bool hiddenFromCapture READ hiddenFromCapture WRITE setHiddenFromCapture NOTIFY changed)
    Q_PROPERTY(QString recordingKeys READ recordingKeys CONSTANT)
    Q_PROPERTY(QString momentKeys READ momentKeys CONSTANT)
    Q_PROPERTY(bool echoCancellation READ echoCancellation WRITE setEchoCancellation NOTIFY changed)
    Q_PROPERTY(bool summaryConsent READ summaryConsent WRITE setSummaryConsent NOTIFY changed)
public:
    static const QString kOfferCalls;        // "VeskoMac.offerCallRecording", true when absent
    static const QString kIgnoredApps;       // "VeskoMac.callIgnoredApps": identifier → name
    static const QString kCompact;           // "VeskoMac.conversationCompact", false when absent
    static const QString kHiddenFromCapture; // "VeskoMac.conversationPanelHiddenFromCapture", true
    static const QString kEchoCancellation;  // "VeskoMac.conversationEchoCancellation", true

    /// `owner`: the signed-in account, whose summary consent the section shows.
    ConversationSettings(TypedSettings &defaults, std::function<std::optional<QString>()> owner, QObject *parent = nullptr);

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
    bool echoCancellation() const;
    void setEchoCancellation(bool on);
    /// "vesko.conversations.summaryConsent." + the owner; off and unchangeable when signed out.
    bool summaryConsent() const;
    void setSummaryConsent(bool on);

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> consentKey() const;
    TypedSettings &m_defaults;
    std::function<std::optional<QString>()> m_owner;
};

} // namespace vesko
