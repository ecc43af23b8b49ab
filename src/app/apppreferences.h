#pragma once
// @brief The application's own preferences in the typed settings store, read on every use and
// written at once.
//
// A value stored with another type reads as the preference's default, the way the settings were
// always read. Per-owner keys put the owner's identifier (already lower-cased), or "signed-out",
// between "VeskoMac." and the setting's name.
//
//   AppPreferences preferences(settings);
//   auto [keyCode, modifiers] = preferences.hotkey();

#include <dictation/hotkey/apphotkeys.h>
#include <dictation/pipeline/apprecordings.h>

#include <QString>

#include <cstdint>
#include <optional>

namespace vesko {
class TypedSettings;
}

namespace vesko::app {

class AppPreferences {
public:
    struct Hotkey {
        std::uint16_t keyCode;
        std::uint64_t modifiers;
        bool operator==(const Hotkey &) const = default;
    };

    explicit AppPreferences(TypedSettings &defaults)
        : m_defaults(defaults)
    {
    }

    /// "auto" or an identifier of the output-language table; nothing otherwise.
    static std::optional<QString> validatedDictationLanguage(const QString &language);

    Hotkey hotkey() const;
    AppHotkeys::RecordingMode recordingMode() const;
    bool pasteLastDictationShortcut() const;
    bool autoLearnCorrections() const;
    bool muteMusicWhileDictating() const;
    bool soundEnabled() const;
    double soundVolume() const;
    bool hapticsEnabled() const;
    bool saveAudioLocally() const;
    bool showInDock() const;
    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool value);
    bool preferOfflineTranscription() const;
    void setPreferOfflineTranscription(bool value);
    /// The stored language when it is a valid one.
    std::optional<QString> dictationLanguage() const;
    void setDictationLanguage(const QString &language);
    static QString keepFinalDictationPeriodKey(const std::optional<QString> &ownerID);
    bool keepFinalDictationPeriod(const std::optional<QString> &ownerID) const;
    void setKeepFinalDictationPeriod(const std::optional<QString> &ownerID, bool keep);
    RetentionDays audioRetentionDays() const;
    void setAudioRetentionDays(RetentionDays days);
    /// Drops the settings earlier versions kept and nothing reads any more.
    void removeObsoleteSettings();

private:
    TypedSettings &m_defaults;
};

} // namespace vesko::app
