/*
 * Keeps the signed-in owner's preferences and page state, and swaps them when the account changes.
 * loadOwner is the centre: it drops the panels and selections first, then reads each preference,
 * announces it and passes it through the same save step the setters use. The settings store and
 * the account owner are shared by reference and must outlive this object. Construction reads only
 * the sidebar and appearance, so the output preferences keep their defaults until loadOwner runs.
 */
#include "featurestate.h"

#include <account/accountowner.h>
#include <overlay/outputexamples.h>

#include "typedsettings.h"

#include "apppreferences.h"
#include <recognition/legacypreference.h>
#include "typedsettings.h"
#include <service/veskoapierror.h>

namespace vesko::app {

// The companions are declared before m_defaults and so are initialized earlier; they must take the
// constructor's parameter, not the member.
FeatureState::FeatureState(TypedSettings &defaults, OnDeviceRecognitionService &recognition,
                           const account::AccountOwner &owner, TypedSettings *caches, QObject *parent)
    : QObject(parent)
    , dictationTips(defaults)
    , referralStore(caches ? caches : &defaults)
    , speechHistory(caches ? *caches : defaults)
    , writing(defaults)
    , m_defaults(defaults)
    , m_recognitionService(recognition)
    , m_owner(owner)
{
    const AppPreferences preferences(defaults);
    m_sidebarVisible = preferences.sidebarVisible();
    m_appearance = preferences.appearance();
    // An error without a user-facing text falls back to the invalid response description, so the
    // store never gets an empty message.
    referralStore.describe = [](std::exception_ptr error) {
        const QString text = userFacingDescription(error);
        return text.isEmpty() ? VeskoAPIError::invalidResponse().description() : text;
    };
    // The snapshot is copied before changed goes out, so listeners read the new value.
    connect(&referralStore, &ReferralsStore::changed, this, [this] {
        referrals = referralStore.snapshot();
        Q_EMIT changed();
    });
    connect(&dictionaryPage, &DictionaryPageRequests::queryChanged, this, &FeatureState::dictionaryQueryChanged);
}

std::optional<QString> FeatureState::ownerID() const { return m_owner.ownerID(); }

QString FeatureState::preferenceKey(const QString &name) const { return AppPreferences::ownerKey(ownerID(), name); }

// Without an owner the value stays in memory and nothing is stored. The owner is asked for at each
// call, not remembered from the last load.
void FeatureState::savePreference(const QString &name, const QString &value)
{
    if (!ownerID())
        return;
    m_defaults.setValue(preferenceKey(name), value);
}

void FeatureState::loadOwner()
{
    // The running dictation is the flow's: the account change resets it there.
    assets.reset();
    if (moment)
        moment->dismiss();
    voiceEditing.dismiss();
    referralStore.setOwner(std::nullopt, QString());
    const std::optional<QString> owner = ownerID();
    // Handlers of this signal still see the previous owner's language and style; those are
    // replaced further down, and the general changed signal comes last.
    Q_EMIT ownerIDChanged();
    writing.load(owner);
    translationPreparation.reset();
    dictationTips.setOwner(owner);
    processingNoteID.reset();
    setSearchExpanded(false);
    dictionaryPage.clear();
    setErrorText(std::nullopt);
    // This must come after the store's setOwner above: a changed signal from the store would copy
    // its snapshot back in here.
    referrals.reset();
    setHighlightsFeedback(false);
    speechHistory.reset();

    // The older single preference goes to the first account once.
    AppPreferences legacyStore(m_defaults);
    LegacyRecognitionPreference legacy{legacyStore.preferOfflineTranscription(), legacyStore.legacyRecognitionPreferenceOwner()};
    // The copy is taken before the migration call so that a newly assigned owner shows up as a
    // difference. An owner that was already recorded and stays the same causes no write.
    const std::optional<QString> legacyOwner = legacy.owner;
    const RecognitionEngineChoice stored = migrateLegacyRecognitionPreference(owner, legacy, m_defaults, m_recognitionService);
    if (legacy.owner && legacy.owner != legacyOwner)
        legacyStore.setLegacyRecognitionPreferenceOwner(*legacy.owner);
    // The published engine is what gets saved below, so where it differs from the stored one the
    // preference is replaced during the load.
    m_recognition = publishedRecognitionEngine(stored);
    Q_EMIT recognitionChanged();
    saveRecognitionPreference();

    const AppPreferences preferences(m_defaults);
    // The language is loaded before the style because the style check below needs both. A missing
    // value reads as empty, meaning no output language.
    m_outputLanguage = preferences.storedString(preferenceKey(QStringLiteral("outputLanguage"))).value_or(QString());
    Q_EMIT outputLanguageChanged();
    outputLanguageDidChange();
    m_outputStyle = preferences.storedString(preferenceKey(QStringLiteral("outputStyle"))).value_or(QStringLiteral("none"));
    Q_EMIT outputStyleChanged();
    outputStyleDidChange();
    // The check may replace a style for this language. Listeners then get two style signals, first
    // with the stored style and then with the kept one, and the kept one is saved last.
    if (const QString kept = overlay::keptMomentStyle(m_outputStyle, m_outputLanguage); kept != m_outputStyle) {
        m_outputStyle = kept;
        Q_EMIT outputStyleChanged();
        outputStyleDidChange();
    }
    // An owner with nothing stored gets false, which the save below then writes under that owner's
    // key.
    m_contextAwareness = preferences.storedBool(preferenceKey(QStringLiteral("contextAwareness"))).value_or(false);
    Q_EMIT contextAwarenessChanged();
    saveContextAwareness();
    if (overlay::isMomentStyle(m_outputStyle))
        dictationTips.markUsed(overlay::DictationTip::styles);
    if (!m_outputLanguage.isEmpty())
        dictationTips.markUsed(overlay::DictationTip::translation);
    refreshInstalledEngines();
    Q_EMIT changed();
}

// There is no check for an equal value, so setting the same language again signals and saves
// again. The signal comes before the save: a directly connected handler should read the getter,
// not the settings.
void FeatureState::setOutputLanguage(const QString &language)
{
    m_outputLanguage = language;
    Q_EMIT outputLanguageChanged();
    outputLanguageDidChange();
}

void FeatureState::setOutputStyle(const QString &style)
{
    m_outputStyle = style;
    Q_EMIT outputStyleChanged();
    outputStyleDidChange();
}

void FeatureState::setContextAwareness(bool on)
{
    m_contextAwareness = on;
    Q_EMIT contextAwarenessChanged();
    saveContextAwareness();
}

void FeatureState::setRecognition(RecognitionEngineChoice engine)
{
    m_recognition = engine;
    Q_EMIT recognitionChanged();
    saveRecognitionPreference();
}

void FeatureState::outputLanguageDidChange()
{
    savePreference(QStringLiteral("outputLanguage"), m_outputLanguage);
    if (!m_outputLanguage.isEmpty())
        dictationTips.markUsed(overlay::DictationTip::translation);
}

void FeatureState::outputStyleDidChange()
{
    savePreference(QStringLiteral("outputStyle"), m_outputStyle);
    if (overlay::isMomentStyle(m_outputStyle))
        dictationTips.markUsed(overlay::DictationTip::styles);
}

void FeatureState::saveContextAwareness()
{
    // The owner check is repeated here because savePreference takes only text and this value is
    // stored as a bool.
    if (ownerID())
        m_defaults.setValue(preferenceKey(QStringLiteral("contextAwareness")), m_contextAwareness);
}

void FeatureState::saveRecognitionPreference()
{
    m_recognitionService.savePreference(m_recognition, ownerID(), m_defaults);
}

void FeatureState::setSidebarVisible(bool visible)
{
    m_sidebarVisible = visible;
    AppPreferences(m_defaults).setSidebarVisible(visible);
    Q_EMIT changed();
}

void FeatureState::setAppearance(const QString &appearance)
{
    m_appearance = appearance;
    AppPreferences(m_defaults).setAppearance(appearance);
    Q_EMIT changed();
}

void FeatureState::setSearchExpanded(bool expanded)
{
    // The early return keeps a repeated value from signalling, also when loadOwner closes a search
    // that is already closed.
    if (m_searchExpanded == expanded)
        return;
    m_searchExpanded = expanded;
    Q_EMIT searchExpandedChanged();
}

void FeatureState::requestSearchFocus()
{
    // A fresh identifier differs from the last one, so asking twice in a row still counts as two
    // changes.
    m_searchFocusRequest = QUuid::createUuid();
    Q_EMIT searchFocusRequestChanged();
}

void FeatureState::setDictionaryQuery(const QString &query)
{
    dictionaryPage.setQuery(query);
}

void FeatureState::setHighlightsFeedback(bool on)
{
    if (m_highlightsFeedback == on)
        return;
    m_highlightsFeedback = on;
    Q_EMIT highlightsFeedbackChanged();
}

void FeatureState::setErrorText(std::optional<QString> text)
{
    if (errorText == text)
        return;
    errorText = std::move(text);
    Q_EMIT errorTextChanged();
}

void FeatureState::setSettingsSection(const QString &section)
{
    if (m_settingsSection == section)
        return;
    m_settingsSection = section;
    Q_EMIT changed();
}

void FeatureState::refreshInstalledEngines()
{
    QSet<int> installed;
    // Only these four engines are asked about; Automatic is a choice, not something installed.
    for (auto engine : {RecognitionEngineChoice::Parakeet, RecognitionEngineChoice::WhisperKit, RecognitionEngineChoice::Gigaam,
                        RecognitionEngineChoice::GigaamCoreML}) {
        if (m_recognitionService.isInstalled(engine))
            installed.insert(int(engine));
    }
    // The set is rebuilt from nothing and compared whole, so an engine that was removed is noticed
    // too. With one engine installed before and the same one now, no signal goes out.
    if (installed == m_installed)
        return;
    m_installed = installed;
    Q_EMIT changed();
}

} // namespace vesko::app

#include "moc_featurestate.cpp"
