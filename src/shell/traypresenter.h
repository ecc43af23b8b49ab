#pragma once
// @brief What the tray menu shows, as a pure function of the model's flags: the status line,
// the dictation item, copying the last text, the last error, the saved recordings, the
// microphone submenu, the windows, the update check and quitting. The delegate renders the
// items into the tray's QMenu; nothing here touches a widget, so a table of flags tests it.
//
//   TrayFlags flags = trayFlags(model);            // read on the main thread
//   for (const TrayItem &item : TrayPresenter::items(flags)) ...

#include <audio/audioinputinventory.h>

#include <QString>

#include <optional>
#include <vector>

namespace vesko::shell {

/// Everything the menu is built from.
struct TrayFlags {
    // The running dictation.
    bool isPreparingMicrophone = false;
    bool captureUsingFallback = false;
    bool isRecording = false;
    bool isTranscribing = false;
    bool isDelivering = false;
    bool automaticRetryRunning = false;
    // The account and the connection.
    bool isAuthenticated = false;
    bool hasCompletedOnboarding = false;
    bool hasInternet = true;
    std::optional<QString> lastTranscript;
    std::optional<QString> lastError;
    int pendingCloudRetryCount = 0;
    /// The dictation hotkey as the user reads it ("Правый Ctrl").
    QString hotkeyText;
    /// The application that keeps key combinations from reaching Vesko, if any.
    std::optional<QString> secureInputApp;
    // The update driver.
    std::optional<QString> availableVersion;
    bool readyToInstall = false;
    bool waitsForRecording = false;
    bool canCheckForUpdates = false;
    // The microphone: the stored choice ("VeskoMac.inputDeviceUID") and the devices listed.
    std::optional<QString> inputDeviceUID;
    std::vector<AudioInputDevice> devices;
};

/// What choosing an item asks for.
enum class TrayCommand {
    none,
    installUpdate,
    toggleRecording,
    copyLastText,
    retryOldestDraft,
    openHistory,
    signIn,
    openMain,
    openSettings,
    showHelp,
    checkForUpdates,
    quit,
    selectInputDevice,
};

enum class TrayColor { none, red, orange, green, secondary };

struct TrayItem {
    enum class Kind { action, inert, separator, submenu };
    Kind kind = Kind::action;
    /// Shown as written: the renderer keeps "&" from becoming a mnemonic.
    QString title;
    QString symbol;
    TrayColor color = TrayColor::none;
    bool enabled = true;
    QString tooltip;
    /// The key sequence in the desktop's portable text form ("Ctrl+,"); empty for none.
    QString shortcut;
    std::vector<TrayItem> submenu;
    /// Checkable items carry their state; others none.
    std::optional<bool> checked;
    TrayCommand command = TrayCommand::none;
    /// The device choice of a microphone option; none for the automatic choice.
    std::optional<QString> inputDeviceUID;

    bool operator==(const TrayItem &) const = default;

    static TrayItem separator()
    {
        TrayItem item;
        item.kind = Kind::separator;
        return item;
    }
};

class TrayPresenter {
public:
    /// The stored value that follows the system's default input.
    static constexpr const char *kSystemDefaultInput = "vesko:system-default-input";
    /// Longer microphone titles are cut to 29 characters and "…".
    static constexpr int kMicrophoneTitleLimit = 30;

    static std::vector<TrayItem> items(const TrayFlags &flags);

    static QString statusTitle(const TrayFlags &flags);
    static QString statusSymbol(const TrayFlags &flags);
    static TrayColor statusColor(const TrayFlags &flags);
    static QString dictationItemTitle(const TrayFlags &flags);
    static QString dictationItemSymbol(const TrayFlags &flags);
    static bool dictationItemEnabled(const TrayFlags &flags);
    /// The last transcript unless it is blank; untrimmed.
    static std::optional<QString> lastText(const TrayFlags &flags);
    /// The microphone in use, as the submenu's title names it.
    static QString microphoneTitle(const std::optional<QString> &stored, const std::vector<AudioInputDevice> &devices);
    static TrayItem microphoneSubmenu(const TrayFlags &flags);
};

} // namespace vesko::shell
