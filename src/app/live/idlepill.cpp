/*
 * Turns the idle pill's buttons into calls on the model, its flow and the moment, and answers the
 * overlay manager from the same objects. The model and the moment are guarded pointers that are
 * checked at each use, since either can go away while the pill still exists. Nothing is cached:
 * the hotkey, the busy state and the panel's visibility are read when asked for.
 */
#include "idlepill.h"

#include "appmodel.h"
#include "conversationwiring.h"

#include <dictation/hotkey/hotkeydisplay.h>
#include <dictation/hotkey/hotkeykeys.h>
#include <overlay/dictationmoment.h>
#include <support/typedsettings.h>

#include <QMetaObject>

namespace vesko::app::live {

IdlePillActions::IdlePillActions(AppModel &model, TypedSettings &defaults, overlay::DictationMoment *moment,
                                 std::weak_ptr<overlay::MomentHost> momentHost, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_defaults(defaults)
    , m_moment(moment)
    , m_momentHost(std::move(momentHost))
{
    // The title depends on two settings, the key code and the modifiers, and a change of either
    // makes the view read it again. Other keys are ignored. Using this as context ends the
    // connection with the object.
    connect(&defaults, &TypedSettings::changed, this, [this](const QString &key) {
        if (key == hotkey::kHotkeyKeyCodeKey || key == hotkey::kHotkeyModifiersKey)
            Q_EMIT dictationTitleChanged();
    });
}

QString IdlePillActions::dictationTitle() const
{
    const auto key = hotkey::readHotkey(m_defaults);
    return QStringLiteral("Начать диктовку (") + hotkey::hotkeyDisplayString(key.keyCode, key.modifiers)
        + QLatin1Char(')');
}

void IdlePillActions::openPreferences()
{
    // Later: the moment closes the idle panel whose button is still handling this click.
    QMetaObject::invokeMethod(this, [this] {
        // Checked inside the queued call and not at the click, because either object may go away
        // in between. If this object itself is destroyed first, Qt drops the call. The host is
        // handed on as a weak pointer, so the pill does not keep it alive.
        if (m_model && m_moment)
            m_moment->openPreferences(m_momentHost);
    }, Qt::QueuedConnection);
}

void IdlePillActions::startDictation()
{
    if (m_model && m_model->services().flow)
        m_model->services().flow->startRecording();
}

void IdlePillActions::startConversation()
{
    if (!m_model)
        return;
    // The same start as the conversation panel's, with the model's dictation guard.
    const auto hooks = conversationPanelHooks(*m_model);
    // The hook may be unset, and then the click does nothing.
    if (hooks.requestStart)
        hooks.requestStart();
}

void IdlePillActions::openMain()
{
    if (m_model)
        m_model->setTrayAction(AppModel::TrayAction::OpenMainFromPanel);
}

IdlePillHooks::IdlePillHooks(AppModel &model, overlay::DictationMoment *moment)
    : m_model(&model)
    , m_moment(moment)
{
}

bool IdlePillHooks::isDictationBusy() const
{
    // A vanished model keeps the pill away as well.
    return !m_model || m_model->isRecording() || m_model->isTranscribing();
}

// A missing moment counts as not visible, the opposite of a missing model, which counts as busy.
bool IdlePillHooks::isMomentPanelVisible() const { return m_moment && m_moment->panelVisible(); }

void IdlePillHooks::repositionMoment(const overlay::ScreenArea &screen, double bottom)
{
    if (m_moment)
        m_moment->reposition(screen, bottom);
}

} // namespace vesko::app::live

#include "moc_idlepill.cpp"
