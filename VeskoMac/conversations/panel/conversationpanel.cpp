/*
 * Turns the recording state of a conversation into panel visibility and global hot keys. An
 * adapter passes on the engine's change signal; the panel then reads the flag on a later event
 * loop pass, drops repeats, and updates the shown state and the mark key. The start key is
 * requested once on attaching, while the mark key is held only during a recording. The service
 * creates the adapter, the call detector and the panel, and connects them.
 */
#include "conversationpanel.h"

#include <conversations/capture/calldetectorservice.h>
#include <conversations/engine/conversationsmodel.h>
#include <support/typedsettings.h>

#include <QTimer>

namespace vesko {

namespace {

const QString kCompactKey = QStringLiteral("VeskoMac.conversationCompact");

// Holds the engine by reference without owning it, so the engine has to outlive this adapter.
class EnginePanelModel final : public ConversationPanelModel {
public:
    explicit EnginePanelModel(ConversationsModel &engine)
        : m_engine(engine)
    {
        connect(&engine, &ConversationsModel::changed, this, &ConversationPanelModel::changed);
    }
    bool isRecording() const override { return m_engine.isRecording(); }
    std::optional<QString> runID() const override { return m_engine.runID(); }
    void stopRecording() override { m_engine.stopRecording(QString(), {}); }
    void addMark() override { m_engine.addMark(); }

private:
    ConversationsModel &m_engine;
};

} // namespace

MacConversationPanel::MacConversationPanel(TypedSettings &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

MacConversationPanel::~MacConversationPanel() = default;

void MacConversationPanel::attach(ConversationPanelModel &conversations)
{
    m_conversations = &conversations;
    // Each distinct value of the flag, on a later pass of the main loop; the first one too.
    connect(&conversations, &ConversationPanelModel::changed, this, [this] {
        if (m_conversations)
            recordingChanged(m_conversations->isRecording());
    }, Qt::QueuedConnection);
    // The signal reports later changes only; this first read picks up a recording that is already
    // running.
    QTimer::singleShot(0, this, [this] {
        if (m_conversations)
            recordingChanged(m_conversations->isRecording());
    });
    // The hot key callback is not a Qt connection, so nothing disconnects it when the panel goes;
    // the weak pointer makes a late press harmless.
    QPointer<MacConversationPanel> weak(this);
    m_startKey = MacGlobalHotKey::make(kStartKeyCode, kStartKeyID, [weak] {
        if (weak)
            weak->toggleRecording();
    });
}

void MacConversationPanel::recordingChanged(bool recording)
{
    if (m_lastRecording == recording)
        return;
    m_lastRecording = recording;
    update(recording);
    // Released before the new key is made, so the same key and ID are not held twice.
    m_markKey.reset();
    if (recording) {
        QPointer<MacConversationPanel> weak(this);
        m_markKey = MacGlobalHotKey::make(kMarkKeyCode, kMarkKeyID, [weak] {
            if (weak)
                weak->markMoment();
        });
    }
}

// The panel shows while recording unless compact mode is set. The signal is emitted only on a real
// change, so repeated calls are cheap.
void MacConversationPanel::update(bool recording)
{
    const bool show = recording && !m_defaults.boolValue(kCompactKey, false) && m_conversations;
    if (show == m_shown)
        return;
    m_shown = show;
    Q_EMIT shownChanged();
}

void MacConversationPanel::setCompact(bool compact)
{
    // Stored before update(), which reads the compact flag back from the settings.
    m_defaults.setValue(kCompactKey, compact);
    update(m_conversations && m_conversations->isRecording());
}

// Stopping goes straight to the model, but starting goes through the requestStart callback; if
// that is not set, the key does nothing while idle.
void MacConversationPanel::toggleRecording()
{
    if (!m_conversations)
        return;
    if (m_conversations->isRecording())
        m_conversations->stopRecording();
    else if (requestStart)
        requestStart();
}

void MacConversationPanel::markMoment()
{
    if (m_conversations)
        m_conversations->addMark();
}

void MacConversationPanel::openRunningConversation()
{
    if (!m_conversations)
        return;
    // Does nothing when there is no run ID or no handler is set.
    if (const auto id = m_conversations->runID(); id && openConversation)
        openConversation(*id);
}

ConversationPanelService::ConversationPanelService(ConversationsModel &conversations, TypedSettings &defaults, Clock &clock,
                                                   QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<EnginePanelModel>(conversations))
    , m_detector(std::make_unique<CallDetectorService>(conversations, defaults, clock))
    , m_panel(std::make_unique<MacConversationPanel>(defaults))
{
    m_panel->setDetector(&m_detector->detector());
    m_panel->attach(*m_model);
}

ConversationPanelService::~ConversationPanelService() = default;

} // namespace vesko

#include "moc_conversationpanel.cpp"
