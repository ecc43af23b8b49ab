#include "apppreferences.h"

#include <controls/soundeffect.h>
#include <shared/textoutputlanguages.h>

#include "checkednumbers.h"
#include "typedsettings.h"

namespace vesko::app {

namespace {

const QString kHotkeyKeyCode = QStringLiteral("VeskoMac.hotkeyKeyCode");
const QString kHotkeyModifiers = QStringLiteral("VeskoMac.hotkeyModifiers");
const QString kRecordingMode = QStringLiteral("VeskoMac.recordingMode");
const QString kDictationLanguage = QStringLiteral("VeskoMac.dictationLanguage");
const QString kOnboarding = QStringLiteral("VeskoMac.hasCompletedOnboarding");
const QString kPreferOffline = QStringLiteral("VeskoMac.preferOfflineTranscription");
const QString kRetention = QStringLiteral("VeskoMac.audioRetentionDays");

constexpr AppPreferences::Hotkey kDefaultHotkey{54, 0x100000};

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

/// Typed read: the stored Boolean, or the fallback when absent or of another kind.
bool preferenceBool(const TypedSettings &defaults, const QString &key, bool fallback)
{
    const QVariant value = defaults.value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

std::optional<QString> preferenceString(const TypedSettings &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

/// The platform's plain integer read: 0 when absent or not a number.
qint64 preferenceInteger(const TypedSettings &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    if (value.typeId() == QMetaType::ULongLong)
        return numbers::exactInteger<qint64>(value.toULongLong()).value_or(0);
    if (isIntegerValue(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double)
        return numbers::exactInteger<qint64>(value.toDouble()).value_or(0);
    return 0;
}

} // namespace

std::optional<QString> AppPreferences::validatedDictationLanguage(const QString &language)
{
    if (language == QLatin1String("auto") || textOutputLanguageIDs().contains(language))
        return language;
    return std::nullopt;
}

AppPreferences::Hotkey AppPreferences::hotkey() const
{
    const QVariant code = m_defaults.value(kHotkeyKeyCode);
    if (!isIntegerValue(code))
        return kDefaultHotkey;
    const qint64 keyCode = code.toLongLong();
    // A code outside the key-code space is never written by the application; treat it as unset.
    if (keyCode < 0 || keyCode > 65535)
        return kDefaultHotkey;
    if (const auto implied = AppHotkeys::modifierFlags(std::uint16_t(keyCode)))
        return {std::uint16_t(keyCode), *implied};
    const QVariant flags = m_defaults.value(kHotkeyModifiers);
    if (!isIntegerValue(flags))
        return kDefaultHotkey;
    if (flags.typeId() == QMetaType::LongLong && flags.toLongLong() < 0)
        return kDefaultHotkey;
    return {std::uint16_t(keyCode), flags.toULongLong()};
}

AppHotkeys::RecordingMode AppPreferences::recordingMode() const
{
    return preferenceString(m_defaults, kRecordingMode) == QStringLiteral("Нажатие") ? AppHotkeys::RecordingMode::Toggle
                                                                                 : AppHotkeys::RecordingMode::HoldToTalk;
}

bool AppPreferences::pasteLastDictationShortcut() const
{
    return preferenceBool(m_defaults, QStringLiteral("VeskoMac.pasteLastDictationShortcut"), true);
}

bool AppPreferences::autoLearnCorrections() const
{
    return preferenceBool(m_defaults, QStringLiteral("VeskoMac.autoLearnCorrections"), true);
}

bool AppPreferences::muteMusicWhileDictating() const
{
    return preferenceBool(m_defaults, QStringLiteral("VeskoMac.muteMusicWhileDictating"), false);
}

bool AppPreferences::soundEnabled() const { return preferenceBool(m_defaults, QStringLiteral("VeskoMac.soundEnabled"), true); }

double AppPreferences::soundVolume() const
{
    const QVariant value = m_defaults.value(QStringLiteral("VeskoMac.soundVolume"));
    if (value.typeId() == QMetaType::Double || isIntegerValue(value))
        return value.toDouble();
    return 0.8;
}

bool AppPreferences::hapticsEnabled() const { return controls::hapticsEnabled(m_defaults); }

bool AppPreferences::saveAudioLocally() const
{
    return preferenceBool(m_defaults, QStringLiteral("VeskoMac.saveAudioLocally"), true);
}

bool AppPreferences::showInDock() const { return preferenceBool(m_defaults, QStringLiteral("VeskoMac.showInDock"), false); }

bool AppPreferences::hasCompletedOnboarding() const { return preferenceBool(m_defaults, kOnboarding, false); }

void AppPreferences::setHasCompletedOnboarding(bool value) { m_defaults.setValue(kOnboarding, value); }

bool AppPreferences::preferOfflineTranscription() const { return preferenceBool(m_defaults, kPreferOffline, false); }

void AppPreferences::setPreferOfflineTranscription(bool value) { m_defaults.setValue(kPreferOffline, value); }

std::optional<QString> AppPreferences::dictationLanguage() const
{
    const auto stored = preferenceString(m_defaults, kDictationLanguage);
    return stored ? validatedDictationLanguage(*stored) : std::nullopt;
}

void AppPreferences::setDictationLanguage(const QString &language) { m_defaults.setValue(kDictationLanguage, language); }

QString AppPreferences::keepFinalDictationPeriodKey(const std::optional<QString> &ownerID)
{
    return QStringLiteral("VeskoMac.") + ownerID.value_or(QStringLiteral("signed-out")) + QStringLiteral(".keepFinalDictationPeriod");
}

bool AppPreferences::keepFinalDictationPeriod(const std::optional<QString> &ownerID) const
{
    return preferenceBool(m_defaults, keepFinalDictationPeriodKey(ownerID), false);
}

void AppPreferences::setKeepFinalDictationPeriod(const std::optional<QString> &ownerID, bool keep)
{
    m_defaults.setValue(keepFinalDictationPeriodKey(ownerID), keep);
}

RetentionDays AppPreferences::audioRetentionDays() const
{
    return retentionDaysFromRaw(preferenceInteger(m_defaults, kRetention)).value_or(RetentionDays::Seven);
}

void AppPreferences::setAudioRetentionDays(RetentionDays days) { m_defaults.setValue(kRetention, qint64(days)); }

void AppPreferences::removeObsoleteSettings()
{
    for (const char *key : {"VeskoMac.offlineModelDecision", "VeskoMac.offlineWhisperModel", "VeskoMac.pendingModelDownload",
                            "VeskoMac.modelIdleTimeout", "VeskoMac.dailyGoal"})
        m_defaults.remove(QString::fromLatin1(key));
    m_defaults.removeWithPrefix(QStringLiteral("VeskoMac.statsCache."));
}

} // namespace vesko::app
