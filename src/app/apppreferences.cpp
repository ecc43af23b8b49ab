/*
 * Translates between the settings store and the application's typed preferences. Most getters go
 * through storedBool() or storedString(), which report a missing or mistyped value as nothing, and
 * each getter then supplies its own default. The hot key, the recording mode, audio retention,
 * haptics and learned corrections are read by shared helpers that take the store itself. The
 * object holds only a reference to the store, so the store has to outlive it.
 */
#include "apppreferences.h"

#include "settingrules.h"
#include <dictation/hotkey/hotkeykeys.h>
#include <shared/textoutputlanguages.h>

#include "checkednumbers.h"
#include "typedsettings.h"

#include <algorithm>

namespace vesko::app {

namespace {

// These names are the stored format: changing one makes values already saved under it unreachable.
// Some, such as the retention and learned corrections keys, are written here but read by helpers
// that receive only the store, so a new spelling has to be made in both places.
const QString kDictationLanguage = QStringLiteral("VeskoMac.dictationLanguage");
const QString kOnboarding = QStringLiteral("VeskoMac.hasCompletedOnboarding");
const QString kPreferOffline = QStringLiteral("VeskoMac.preferOfflineTranscription");
const QString kRetention = QStringLiteral("VeskoMac.audioRetentionDays");
const QString kSidebarVisible = QStringLiteral("VeskoMac.sidebarVisible");
const QString kAppearance = QStringLiteral("VeskoMac.appearance");
const QString kLegacyRecognitionOwner = QStringLiteral("VeskoMac.legacyRecognitionPreferenceOwner");
const QString kPasteLastDictationShortcut = QStringLiteral("VeskoMac.pasteLastDictationShortcut");
const QString kAutoLearnCorrections = QStringLiteral("VeskoMac.autoLearnCorrections");
const QString kMuteMusic = QStringLiteral("VeskoMac.muteMusicWhileDictating");
const QString kSoundEnabled = QStringLiteral("VeskoMac.soundEnabled");
const QString kSoundVolume = QStringLiteral("VeskoMac.soundVolume");

// Lets a number that was stored whole count as a number. Bool is left out, so a stored true is not
// taken for 1.
bool isIntegerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

/// The platform's plain integer read: 0 when absent or not a number.
} // namespace

std::optional<QString> AppPreferences::validatedDictationLanguage(const QString &language)
{
    // The comparison is exact, so "AUTO" does not match here and has to be found in the table like
    // any other identifier.
    if (language == QLatin1String("auto") || textOutputLanguageIDs().contains(language))
        return language;
    return std::nullopt;
}

std::optional<bool> AppPreferences::storedBool(const QString &key) const
{
    const QVariant value = m_defaults.value(key);
    // The type is compared instead of converting, because QVariant would turn the number 1 or the
    // text "yes" into true. An absent key gives an invalid variant, which fails the same test, so
    // callers cannot tell absent from mistyped.
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<QString> AppPreferences::storedString(const QString &key) const
{
    const QVariant value = m_defaults.value(key);
    // Without this test a stored number 5 would come back as the text "5".
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString AppPreferences::ownerKey(const std::optional<QString> &ownerID, const QString &name)
{
    // Owner "u1" and name "keepFinalDictationPeriod" give "VeskoMac.u1.keepFinalDictationPeriod";
    // no owner gives "VeskoMac.signed-out.keepFinalDictationPeriod". Only a missing owner is
    // replaced, an empty one is used as it is.
    return QStringLiteral("VeskoMac.") + ownerID.value_or(QStringLiteral("signed-out")) + QLatin1Char('.') + name;
}

AppPreferences::Hotkey AppPreferences::hotkey() const
{
    const hotkey::Hotkey stored = hotkey::readHotkey(m_defaults);
    return {stored.keyCode, stored.modifiers};
}

hotkey::HotkeyService::RecordingMode AppPreferences::recordingMode() const
{
    // The store's helpers and the hotkey service have separate enums for the mode. Whatever is not
    // toggle becomes HoldToTalk, so that is also the mode for a reading that is neither.
    return hotkey::readRecordingMode(m_defaults) == hotkey::RecordingMode::toggle ? hotkey::HotkeyService::RecordingMode::Toggle
                                                                                 : hotkey::HotkeyService::RecordingMode::HoldToTalk;
}

void AppPreferences::setRecordingMode(hotkey::HotkeyService::RecordingMode mode)
{
    // The reverse of the mapping in recordingMode(), so a mode that is set reads back the same; a
    // third mode would have to be added to both.
    hotkey::writeRecordingMode(m_defaults, mode == hotkey::HotkeyService::RecordingMode::Toggle ? hotkey::RecordingMode::toggle
                                                                                      : hotkey::RecordingMode::holdToTalk);
}

// The value_or() argument is the setting's default, used until the user has chosen: this shortcut
// starts on, while muting music below starts off.
bool AppPreferences::pasteLastDictationShortcut() const { return storedBool(kPasteLastDictationShortcut).value_or(true); }

void AppPreferences::setPasteLastDictationShortcut(bool on) { m_defaults.setValue(kPasteLastDictationShortcut, on); }

bool AppPreferences::autoLearnCorrections() const { return ::vesko::autoLearnCorrections(m_defaults); }

void AppPreferences::setAutoLearnCorrections(bool on) { m_defaults.setValue(kAutoLearnCorrections, on); }

bool AppPreferences::muteMusicWhileDictating() const { return storedBool(kMuteMusic).value_or(false); }

void AppPreferences::setMuteMusicWhileDictating(bool on) { m_defaults.setValue(kMuteMusic, on); }

bool AppPreferences::soundEnabled() const { return storedBool(kSoundEnabled).value_or(true); }

void AppPreferences::setSoundEnabled(bool on) { m_defaults.setValue(kSoundEnabled, on); }

double AppPreferences::soundVolume() const
{
    const QVariant value = m_defaults.value(kSoundVolume);
    // A volume stored as the integer 1 reads as 1.0, while the text "0.5" is no number here and
    // gives 0.8. The range is applied on writing, not on reading.
    if (value.typeId() == QMetaType::Double || isIntegerValue(value))
        return value.toDouble();
    return 0.8;
}

// A volume of 0 is stored as 0.1 and 1.7 as 1.0. Silence is therefore not reachable through the
// volume; it has its own setting, soundEnabled.
void AppPreferences::setSoundVolume(double volume) { m_defaults.setValue(kSoundVolume, std::clamp(volume, 0.1, 1.0)); }

bool AppPreferences::hapticsEnabled() const { return ::vesko::hapticsEnabled(m_defaults); }

bool AppPreferences::saveAudioLocally() const { return storedBool(QStringLiteral("VeskoMac.saveAudioLocally")).value_or(true); }

bool AppPreferences::showInDock() const { return storedBool(QStringLiteral("VeskoMac.showInDock")).value_or(false); }

bool AppPreferences::hasCompletedOnboarding() const { return storedBool(kOnboarding).value_or(false); }

void AppPreferences::setHasCompletedOnboarding(bool value) { m_defaults.setValue(kOnboarding, value); }

bool AppPreferences::preferOfflineTranscription() const { return storedBool(kPreferOffline).value_or(false); }

void AppPreferences::setPreferOfflineTranscription(bool value) { m_defaults.setValue(kPreferOffline, value); }

std::optional<QString> AppPreferences::dictationLanguage() const
{
    const auto stored = storedString(kDictationLanguage);
    // Validated on reading because the setter stores the text as given. An identifier that is not
    // in the table reads as nothing, but its stored value is left in place.
    return stored ? validatedDictationLanguage(*stored) : std::nullopt;
}

void AppPreferences::setDictationLanguage(const QString &language) { m_defaults.setValue(kDictationLanguage, language); }

QString AppPreferences::keepFinalDictationPeriodKey(const std::optional<QString> &ownerID)
{
    return ownerKey(ownerID, QStringLiteral("keepFinalDictationPeriod"));
}

bool AppPreferences::keepFinalDictationPeriod(const std::optional<QString> &ownerID) const
{
    // The getter and the setter build the key with the same function, so both reach the same
    // owner's entry; a choice made while signed out does not carry over to an account.
    return storedBool(keepFinalDictationPeriodKey(ownerID)).value_or(false);
}

void AppPreferences::setKeepFinalDictationPeriod(const std::optional<QString> &ownerID, bool keep)
{
    m_defaults.setValue(keepFinalDictationPeriodKey(ownerID), keep);
}

RetentionDays AppPreferences::audioRetentionDays() const
{
    return storedRetentionDays(m_defaults);
}

// The cast fixes the stored type as a 64-bit integer, whatever type RetentionDays is.
void AppPreferences::setAudioRetentionDays(RetentionDays days) { m_defaults.setValue(kRetention, qint64(days)); }

bool AppPreferences::sidebarVisible() const { return storedBool(kSidebarVisible).value_or(true); }

void AppPreferences::setSidebarVisible(bool visible) { m_defaults.setValue(kSidebarVisible, visible); }

// Only the type is checked. Any stored text is passed on, so callers have to cope with a name they
// do not know.
QString AppPreferences::appearance() const { return storedString(kAppearance).value_or(QStringLiteral("system")); }

void AppPreferences::setAppearance(const QString &appearance) { m_defaults.setValue(kAppearance, appearance); }

std::optional<QString> AppPreferences::legacyRecognitionPreferenceOwner() const { return storedString(kLegacyRecognitionOwner); }

void AppPreferences::setLegacyRecognitionPreferenceOwner(const QString &ownerID)
{
    m_defaults.setValue(kLegacyRecognitionOwner, ownerID);
}

void AppPreferences::removeObsoleteSettings()
{
    // Single settings are removed by their exact names, the statistics cache by prefix because its
    // keys vary after the last dot. That dot belongs to the prefix: a key such as
    // "VeskoMac.statsCacheSize" would be kept. Running this again when nothing is left changes
    // nothing.
    for (const char *key : {"VeskoMac.offlineModelDecision", "VeskoMac.offlineWhisperModel", "VeskoMac.pendingModelDownload",
                            "VeskoMac.modelIdleTimeout", "VeskoMac.dailyGoal"})
        m_defaults.remove(QString::fromLatin1(key));
    m_defaults.removeWithPrefix(QStringLiteral("VeskoMac.statsCache."));
}

} // namespace vesko::app
