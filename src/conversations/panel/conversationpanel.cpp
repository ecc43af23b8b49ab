/*
 * Follows the recording flag of the model and turns it into a visible or hidden panel and a
 * registered or released mark key. A change signal reaches recordingChanged() on a later pass of
 * the main loop; repeats are dropped there, and update() then weighs the flag against the stored
 * compact setting and calls present() or hides the window. The window is made at the first show
 * that finds a screen and is kept for later ones, with its frame saved in the settings.
 * ConversationPanelService builds the real model, detector and panel and ties them together.
 */
#include "conversationpanel.h"

#include "panelframe.h"

#include <conversations/capture/calldetectorservice.h>
#include <conversations/engine/conversationsmodel.h>
#include <support/typedsettings.h>

#include <QTimer>

namespace vesko {

namespace {

const QString kCompactKey = QStringLiteral("VeskoMac.conversationCompact");
const QString kFrameKey = QStringLiteral("NSWindow Frame ") + QLatin1String(kPanelAutosaveName);

// Adapts the engine to the small interface the panel knows. It holds a plain reference, so the
// engine must outlive it.
class EnginePanelModel final : public ConversationPanelModel {
public:
    explicit EnginePanelModel(ConversationsModel &engine)
        : m_engine(engine)
    {
        connect(&engine, &ConversationsModel::changed, this, &ConversationPanelModel::changed);
    }
    bool isRecording() const override { return m_engine.isRecording(); }
    bool isStarting() const override { return m_engine.isStartingRecording(); }
    std::optional<QString> runID() const override { return m_engine.runID(); }
    void stopRecording() override { m_engine.stopRecording(QString(), {}); }
    void addMark() override { m_engine.addMark(); }

private:
    ConversationsModel &m_engine;
};

} // namespace

ConversationPanel::ConversationPanel(TypedSettings &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

ConversationPanel::~ConversationPanel() = default;

void ConversationPanel::attach(ConversationPanelModel &conversations)
{
    // Held as a QPointer: a call queued below may run after the model is gone and then finds null.
    m_conversations = &conversations;
    // Each distinct value of the flag, on a later pass of the main loop; the first one too.
    connect(&conversations, &ConversationPanelModel::changed, this, [this] {
        if (m_conversations)
            recordingChanged(m_conversations->isRecording());
    }, Qt::QueuedConnection);
    QTimer::singleShot(0, this, [this] {
        if (m_conversations)
            recordingChanged(m_conversations->isRecording());
    });
    // Both keys at once: a portal asks the person once for all of them.
    GlobalHotKey::declare(kStartKeyCode, kStartKeyID, QStringLiteral("Записать разговор"));
    GlobalHotKey::declare(kMarkKeyCode, kMarkKeyID, QStringLiteral("Отметить момент"));
    // The handler stays in the hot key table even after its key is destroyed, so it must not hold
    // a bare this.
    QPointer<ConversationPanel> weak(this);
    m_startKey = GlobalHotKey::make(kStartKeyCode, kStartKeyID, [weak] {
        if (weak)
            weak->toggleRecording();
    });
}

void ConversationPanel::recordingChanged(bool recording)
{
    // m_lastRecording is empty at first, so the first value passes even when it is false.
    if (m_lastRecording == recording)
        return;
    m_lastRecording = recording;
    update(recording);
    // The old key goes before a new one is made. Its destructor ungrabs by id, so in a plain
    // assignment it would run last and take away the fresh grab of the same id.
    m_markKey.reset();
    if (recording) {
        QPointer<ConversationPanel> weak(this);
        m_markKey = GlobalHotKey::make(kMarkKeyCode, kMarkKeyID, [weak] {
            if (weak)
                weak->markMoment();
        });
    }
}

void ConversationPanel::setWindows(std::unique_ptr<ConversationPanelWindows> windows)
{
    m_window.reset();
    m_windows = std::move(windows);
}

void ConversationPanel::update(bool recording)
{
    // This is the wish to show: m_shown follows it even when present() finds no windows or no
    // screen and returns early.
    const bool show = recording && !m_defaults.boolValue(kCompactKey, false) && m_conversations;
    if (show)
        present();
    else if (m_window)
        m_window->orderOut();
    if (show == m_shown)
        return;
    m_shown = show;
    Q_EMIT shownChanged();
}

void ConversationPanel::present()
{
    if (!m_windows)
        return;
    // Noted before m_window is filled, as the choice below depends on whether this show creates
    // the window.
    const bool made = !m_window;
    // The window's own screen, else the main one; with no screen it waits for the next show.
    std::optional<QRectF> area = m_window ? m_window->availableArea() : std::nullopt;
    if (!area)
        area = m_windows->mainArea();
    if (!area)
        return;
    if (made) {
        m_window = m_windows->make();
        if (!m_window)
            return;
        QPointer<ConversationPanel> weak(this);
        m_window->moved = [weak] {
            if (weak)
                weak->saveFrame();
        };
        // The default place serves only while no readable frame is stored.
        QRectF frame = initialPanelFrame(*area);
        if (const auto saved = decodePanelFrame(m_defaults.stringValue(kFrameKey)))
            frame = *saved;
        m_window->setFrame(frame);
    } else if (!m_window->isVisible()) {
        // Only a hidden window gets new content; one already on screen keeps its card.
        m_window->rebuildContent();
    }
    // Asked again after setFrame, because a saved frame may have put the window on another screen
    // than the one area came from.
    const QRectF visible = m_window->availableArea().value_or(*area);
    m_window->setFrame(clampPanelFrame(m_window->frame(), visible));
    m_window->orderFront();
}

void ConversationPanel::saveFrame()
{
    if (m_window)
        m_defaults.setValue(kFrameKey, encodePanelFrame(m_window->frame()));
}

void ConversationPanel::setCompact(bool compact)
{
    // Stored first, since update() reads the setting back.
    m_defaults.setValue(kCompactKey, compact);
    update(m_conversations && m_conversations->isRecording());
}

// The one key both starts and finishes. A start is only requested through the installed callback;
// the panel itself changes when the model reports the recording.
void ConversationPanel::toggleRecording()
{
    if (!m_conversations)
        return;
    // A press while the start is prepared changes nothing: the capsule shows the preparation,
    // and the start either begins or gives up saying why.
    if (m_conversations->isRecording())
        m_conversations->stopRecording();
    else if (!m_conversations->isStarting() && requestStart)
        requestStart();
}

void ConversationPanel::markMoment()
{
    if (m_conversations)
        m_conversations->addMark();
}

void ConversationPanel::openRunningConversation()
{
    if (!m_conversations)
        return;
    // Needs both a run id and an installed callback, otherwise the call does nothing.
    if (const auto id = m_conversations->runID(); id && openConversation)
        openConversation(*id);
}

ConversationPanelService::ConversationPanelService(ConversationsModel &conversations, TypedSettings &defaults, Clock &clock,
                                                   QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<EnginePanelModel>(conversations))
    , m_detector(std::make_unique<CallDetectorService>(conversations, defaults, clock))
    , m_panel(std::make_unique<ConversationPanel>(defaults))
{
    m_panel->setDetector(&m_detector->detector());
    m_panel->attach(*m_model);
}

// Members go in reverse order of declaration: the panel first, then the detector it points to,
// then the model. Defined here, where CallDetectorService is a complete type.
ConversationPanelService::~ConversationPanelService() = default;

} // namespace vesko

#include "moc_conversationpanel.cpp"
