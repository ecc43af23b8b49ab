#pragma once
// @brief The controller of the floating conversation panel: shows the panel while a
// conversation records (unless it is folded into the compact capsule), owns the call detector
// the panel, the capsule and the live view read, and the two global hot keys: Ctrl+Alt+R
// starts or finishes a recording at any time, Ctrl+Alt+M marks a moment while one runs.
//
// Main thread only.

#include "globalhotkey.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class Clock;
class ConversationsModel;
class CallDetectorService;
class CallDetector;
class TypedSettings;

/// What the panel needs of the conversations model.
class ConversationPanelModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isRecording() const = 0;
    /// A start was accepted and its recording does not run yet.
    virtual bool isStarting() const { return false; }
    virtual std::optional<QString> runID() const = 0;
    /// Stops the recording and starts processing, with no message.
    virtual void stopRecording() = 0;
    /// A time mark at the current elapsed time of the running record.
    virtual void addMark() = 0;

Q_SIGNALS:
    void changed();
};

/// The floating window: frameless, never focused, above other windows and on every desktop.
class ConversationPanelWindow {
public:
    virtual ~ConversationPanelWindow() = default;
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF &frame) = 0;
    /// The available area of the screen the window is on; none without a screen.
    virtual std::optional<QRectF> availableArea() const = 0;
    /// A new content view, so the card starts afresh at every show.
    virtual void rebuildContent() = 0;
    /// Shows the window above the others without activating it or taking the keyboard.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    /// Runs after the user moved the window.
    std::function<void()> moved;
};

/// Makes the one window, and names the screen a first window goes on.
class ConversationPanelWindows {
public:
    virtual ~ConversationPanelWindows() = default;
    /// The main screen's available area, else the first screen's; none without screens.
    virtual std::optional<QRectF> mainArea() const = 0;
    virtual std::unique_ptr<ConversationPanelWindow> make() = 0;
};

class ConversationPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
public:
    static constexpr std::uint16_t kStartKeyCode = 15; // R
    static constexpr std::uint16_t kMarkKeyCode = 46;  // M
    static constexpr std::uint32_t kStartKeyID = 1;
    static constexpr std::uint32_t kMarkKeyID = 2;

    explicit ConversationPanel(TypedSettings &defaults, QObject *parent = nullptr);
    ~ConversationPanel() override;

    /// Where the window comes from; without windows the panel only tracks `isShown`. Replacing
    /// them closes the window made so far.
    void setWindows(std::unique_ptr<ConversationPanelWindows> windows);
    ConversationPanelWindow *window() const { return m_window.get(); }

    /// Binds the panel to the model once: follows its recording flag and registers Ctrl+Alt+R.
    void attach(ConversationPanelModel &conversations);

    /// The call detector; none until one is given.
    CallDetector *detector() const { return m_detector; }
    void setDetector(CallDetector *detector) { m_detector = detector; }

    /// Installed by the application model.
    std::function<void(const QString &recordID)> openConversation;
    std::function<void()> requestStart;

    /// Stores "VeskoMac.conversationCompact" and shows or hides the panel accordingly.
    void setCompact(bool compact);
    /// Whether the panel should be on screen now.
    bool isShown() const { return m_shown; }

    void toggleRecording();
    void markMoment();
    void foldToCapsule() { setCompact(true); }
    void openRunningConversation();

    bool hasStartKey() const { return m_startKey != nullptr; }
    bool hasMarkKey() const { return m_markKey != nullptr; }

Q_SIGNALS:
    void shownChanged();

private:
    void recordingChanged(bool recording);
    void update(bool recording);
    void present();
    void saveFrame();

    TypedSettings &m_defaults;
    QPointer<ConversationPanelModel> m_conversations;
    CallDetector *m_detector = nullptr;
    std::unique_ptr<GlobalHotKey> m_startKey;
    std::unique_ptr<GlobalHotKey> m_markKey;
    std::optional<bool> m_lastRecording;
    bool m_shown = false;
    std::unique_ptr<ConversationPanelWindows> m_windows;
    std::unique_ptr<ConversationPanelWindow> m_window;
};

/// The panel of the running application over the conversations model, with the call detector
/// of the sound server, the desktop entries and logind.
class ConversationPanelService final : public QObject {
    Q_OBJECT
public:
    ConversationPanelService(ConversationsModel &conversations, TypedSettings &defaults, Clock &clock, QObject *parent = nullptr);
    ~ConversationPanelService() override;
    ConversationPanel &panel() { return *m_panel; }

private:
    std::unique_ptr<ConversationPanelModel> m_model;
    std::unique_ptr<CallDetectorService> m_detector;
    std::unique_ptr<ConversationPanel> m_panel;
};

} // namespace vesko
