/*
 * Holds the three inputs of the preparation gate (allowed, manual and the shared state) and
 * reports a change of any of them through one signal. The setters ignore an unchanged value, so
 * bindings are not worked out again for nothing. The item has no size and is not visible.
 */
#include "translationpreparationhost.h"

#include <text/processing/translationpreparation.h>

namespace vesko::app {

TranslationPreparationHost::TranslationPreparationHost(QQuickItem *parent)
    : QQuickItem(parent)
{
    setWidth(0);
    setHeight(0);
    setVisible(false);
}

void TranslationPreparationHost::setAllowed(bool allowed)
{
    if (m_allowed == allowed)
        return;
    m_allowed = allowed;
    Q_EMIT gateChanged();
}

void TranslationPreparationHost::setManual(bool manual)
{
    if (m_manual == manual)
        return;
    m_manual = manual;
    Q_EMIT gateChanged();
}

void TranslationPreparationHost::setState(MacTranslationPreparationState *state)
{
    if (m_state == state)
        return;
    // The old state is let go first; otherwise its changes would still be reported here after the
    // swap.
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state)
        connect(m_state, &MacTranslationPreparationState::changed, this, &TranslationPreparationHost::gateChanged);
    Q_EMIT gateChanged();
}

bool TranslationPreparationHost::gateOpen(bool systemTranslation, bool allowed, bool manual,
                                          const MacTranslationPreparationState &state)
{
    if (!systemTranslation || !allowed)
        return false;
    // With one shared state, a window's host and a sheet's host cannot both pass: while the sheet
    // is presented, manual = false stops here.
    if (manual != state.isManualSheetPresented())
        return false;
    if (!manual && !state.isHostWindowVisible())
        return false;
    return state.pair().has_value();
}

bool TranslationPreparationHost::sessionShown() const
{
    return m_state && gateOpen(kSystemTranslation, m_allowed, m_manual, *m_state);
}

} // namespace vesko::app

#include "moc_translationpreparationhost.cpp"
