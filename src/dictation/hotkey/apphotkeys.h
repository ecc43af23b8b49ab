#pragma once
// @brief The shared global hotkey manager as the application model uses it.

#include <QString>

#include <cstdint>
#include <optional>

namespace vesko::hotkey {
class HotkeyManager;
}

namespace vesko::hotkey {

/// The shared global hotkey manager (hotkey area).
class HotkeyService {
public:
    enum class RecordingMode { HoldToTalk, Toggle };
    /// The stored spelling ("Удержание", "Нажатие"), as hotkey::rawValue writes it.
    static QString rawValue(RecordingMode mode);
    /// The mode of a stored spelling: "Нажатие" is toggle, anything else hold.
    static RecordingMode fromRaw(const QString &raw);

    virtual ~HotkeyService() = default;
    /// Under the manager's state lock: while true, Escape cancels the running dictation.
    virtual void setCancellationEnabled(bool enabled) = 0;
    virtual void syncToggleActive(bool recording) = 0;
    /// The application that holds the keyboard so the hotkey cannot reach Vesko, if any.
    virtual std::optional<QString> secureInputApp() const { return std::nullopt; }
    /// Forgets the key's press state, then switches the mode (also while the key is held).
    virtual void changeRecordingMode(RecordingMode mode) = 0;
    /// The manager a new hotkey is recorded into; nothing where no manager runs.
    virtual hotkey::HotkeyManager *recorderTarget() { return nullptr; }
};

} // namespace vesko::hotkey
