#pragma once
// @brief Per-owner feature state: output preferences, UI selections that must not outlive an
// account and local-model progress. The running dictation is the recording flow's alone
// (DictationFlow::recording()); the panels here ask the flow for it.
//
// The owner is the account owner's (AccountOwner, lower-cased), read there; loadOwner() drops
// the previous owner's state and loads the owner's. Per-owner keys are
// "VeskoMac.<owner>.<name>" ("signed-out" without one). The three preferences are written only
// while there is an owner.
//
//   FeatureState features(settings, recognition, owner);
//   owner.publish(...);  // the model's follower calls features.loadOwner()
//   features.setOutputStyle(QStringLiteral("brief"));   // stored for that owner

#include "neighbours/neighbours.h"

#include <overlay/tips/dictationtips.h>
#include <recognition/modelpreparation.h>

#include "cancellation.h"

#include <dictionary/dictionarypagerequests.h>
#include <overlay/dictationmoment.h>
#include <text/processing/translationpreparation.h>
#include <text/processing/voiceediting.h>
#include <text/processing/writingconfiguration.h>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesko {
class TypedSettings;
namespace account {
class AccountOwner;
}
} // namespace vesko

namespace vesko::app {

class FeatureState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the model owns the feature state")
    Q_PROPERTY(QString ownerID READ ownerIDText NOTIFY ownerIDChanged)
    Q_PROPERTY(QString outputLanguage READ outputLanguage WRITE setOutputLanguage NOTIFY outputLanguageChanged)
    Q_PROPERTY(QString outputStyle READ outputStyle WRITE setOutputStyle NOTIFY outputStyleChanged)
    Q_PROPERTY(bool contextAwareness READ contextAwareness WRITE setContextAwareness NOTIFY contextAwarenessChanged)
    Q_PROPERTY(QString settingsSection READ settingsSection WRITE setSettingsSection NOTIFY changed)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible WRITE setSidebarVisible NOTIFY changed)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY changed)
    Q_PROPERTY(bool searchExpanded READ searchExpanded WRITE setSearchExpanded NOTIFY searchExpandedChanged)
    Q_PROPERTY(QUuid searchFocusRequest READ searchFocusRequest NOTIFY searchFocusRequestChanged)
    Q_PROPERTY(QString dictionaryQuery READ dictionaryQuery WRITE setDictionaryQuery NOTIFY dictionaryQueryChanged)
    Q_PROPERTY(bool highlightsFeedback READ highlightsFeedback WRITE setHighlightsFeedback NOTIFY highlightsFeedbackChanged)
    Q_PROPERTY(QString errorText READ errorTextValue NOTIFY errorTextChanged)
public:
    /// The speech-speed history keeps its cache in `caches` (the defaults when none).
    FeatureState(TypedSettings &defaults, OnDeviceRecognitionService &recognition, const account::AccountOwner &owner,
                 TypedSettings *caches = nullptr, QObject *parent = nullptr);

    using DictionaryDraft = ::vesko::DictionaryDraft;

    /// The owner changed: the previous owner's panels and selections go, the owner's
    /// preferences load.
    void loadOwner();
    QString preferenceKey(const QString &name) const;
    void savePreference(const QString &name, const QString &value);

    std::optional<QString> ownerID() const;
    QString ownerIDText() const { return ownerID().value_or(QString()); }

    QString outputLanguage() const { return m_outputLanguage; }
    void setOutputLanguage(const QString &language);
    QString outputStyle() const { return m_outputStyle; }
    void setOutputStyle(const QString &style);
    bool contextAwareness() const { return m_contextAwareness; }
    void setContextAwareness(bool on);
    RecognitionEngineChoice recognition() const { return m_recognition; }
    void setRecognition(RecognitionEngineChoice engine);
    void saveRecognitionPreference();

    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible);
    QString appearance() const { return m_appearance; }
    void setAppearance(const QString &appearance);
    QString settingsSection() const { return m_settingsSection; }
    void setSettingsSection(const QString &section);

    /// Whether the collection search of the notes or dictionary workspace is open.
    bool searchExpanded() const { return m_searchExpanded; }
    void setSearchExpanded(bool expanded);
    /// A new value asks an open collection search to take the keyboard focus.
    QUuid searchFocusRequest() const { return m_searchFocusRequest; }
    Q_INVOKABLE void requestSearchFocus();
    QString dictionaryQuery() const { return dictionaryPage.query(); }
    void setDictionaryQuery(const QString &query);
    bool highlightsFeedback() const { return m_highlightsFeedback; }
    void setHighlightsFeedback(bool on);
    /// The bottom notice of the main window; readers may read `errorText` directly.
    void setErrorText(std::optional<QString> text);
    QString errorTextValue() const { return errorText.value_or(QString()); }

    void refreshInstalledEngines();
    QSet<int> installedEngines() const { return m_installed; }

    // Companions.
    ::vesko::TranslationPreparationState translationPreparation;
    overlay::DictationTips dictationTips;
    ReferralsStore referralStore;
    statistics::SpeechSpeedHistoryStore speechHistory;
    LocalRecognitionAssets assets;
    ::vesko::WritingPreferences writing;
    /// The post-dictation panel; the running dictation installs it, none without one.
    QPointer<overlay::DictationMoment> moment;
    /// Voice editing of a selection; the recording flow opens it and hands it the instruction.
    ::vesko::VoiceEditing voiceEditing;

    /// A new value asks for the local models to be prepared again; the main window (while
    /// shown) and the model's own background run follow it.
    QUuid assetPreparationRevision = QUuid::createUuid();
    void requestAssetPreparation()
    {
        assetPreparationRevision = QUuid::createUuid();
        Q_EMIT changed();
    }
    std::optional<QString> processingNoteID;
    std::optional<QString> errorText;
    /// The invitation store's snapshot, mirrored for the pane and the prompt cards.
    std::optional<ReferralSnapshot> referrals;
    /// The dictionary page's search text, handed-over words and unsaved editor.
    ::vesko::DictionaryPageRequests dictionaryPage;


Q_SIGNALS:
    void changed();
    void ownerIDChanged();
    void outputLanguageChanged();
    void outputStyleChanged();
    void contextAwarenessChanged();
    void recognitionChanged();
    void searchExpandedChanged();
    void searchFocusRequestChanged();
    void dictionaryQueryChanged();
    void highlightsFeedbackChanged();
    void errorTextChanged();

private:
    void outputLanguageDidChange();
    void outputStyleDidChange();
    void saveContextAwareness();

    TypedSettings &m_defaults;
    OnDeviceRecognitionService &m_recognitionService;
    const account::AccountOwner &m_owner;
    QString m_outputLanguage;
    QString m_outputStyle = QStringLiteral("none");
    bool m_contextAwareness = false;
    RecognitionEngineChoice m_recognition = RecognitionEngineChoice::Automatic;
    QSet<int> m_installed;
    QString m_settingsSection = QStringLiteral("Диктовка");
    bool m_sidebarVisible = true;
    QString m_appearance = QStringLiteral("system");
    bool m_searchExpanded = false;
    QUuid m_searchFocusRequest = QUuid::createUuid();
    bool m_highlightsFeedback = false;
};

} // namespace vesko::app
