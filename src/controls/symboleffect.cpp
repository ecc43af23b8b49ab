/*
 * Stores a flag and raises a counter when it turns true with motion allowed; activeChanged goes
 * out before countChanged.
 */
#include "symboleffect.h"

#include "theme.h"

namespace vesko::controls {

SymbolEffect::SymbolEffect(QObject *parent)
    : QObject(parent)
{
}

void SymbolEffect::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    if (active && !Theme::instance().reduceMotion()) {
        ++m_count;
        Q_EMIT countChanged();
    }
}

} // namespace vesko::controls

#include "moc_symboleffect.cpp"
