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

    /// The stored Boolean / text under `key`: nothing when absent or stored with another type.
    /// Every typed preference is read through these.
    std::optional<bool> storedBool(const QString &key) const;
    std::optional<QString> storedString(const QString &key) const;
    /// "VeskoMac.<owner>.<name>", the owner "signed-out" when there is none.
    static QString ownerKey(const std::optional<QString> &ownerID, const QString &name);

    /// The hotkey and its mode as the hotkey area reads and writes them.
    Hotkey hotkey() const;
    hotkey::HotkeyService::RecordingMode recordingMode() const;
    void setRecordingMode(hotkey::HotkeyService::RecordingMode mode);
    bool pasteLastDictationShortcut() const;
    void setPasteLastDictationShortcut(bool on);
    bool autoLearnCorrections() const;
    void setAutoLearnCorrections(bool on);
    bool muteMusicWhileDictating() const;
    void setMuteMusicWhileDictating(bool on);
    bool soundEnabled() const;
    void setSoundEnabled(bool on);
    double soundVolume() const;
    /// Kept between 0.1 and 1.
    void setSoundVolume(double volume);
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
    /// The main window's sidebar (shown unless stored hidden).
    bool sidebarVisible() const;
    void setSidebarVisible(bool visible);
    /// "system" unless a text is stored.
    QString appearance() const;
    void setAppearance(const QString &appearance);
    /// The account the single recognition preference of earlier versions belonged to.
    std::optional<QString> legacyRecognitionPreferenceOwner() const;
    void setLegacyRecognitionPreferenceOwner(const QString &ownerID);
    /// Drops the settings earlier versions kept and nothing reads any more.
    void removeObsoleteSettings();

private:
    TypedSettings &m_defaults;
};

} // namespace vesko::app
