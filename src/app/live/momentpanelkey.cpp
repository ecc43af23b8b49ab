#include "momentpanelkey.h"

#include <conversations/panel/globalhotkey.h>
#include <overlay/dictationmoment.h>

namespace vesko::app {

MomentPanelKey::MomentPanelKey(overlay::DictationMoment &moment) : m_moment(&moment)
{
    // A portal binds every key declared before its first binding at once.
    GlobalHotKey::declare(kKeyCode, kKeyID, QStringLiteral("Действия с диктовкой"));
    // Direct: the moment tells the reader its result right after the panel shows, with the key.
    connect(&moment, &overlay::DictationMoment::changed, this, &MomentPanelKey::follow);
    follow();
}

MomentPanelKey::~MomentPanelKey()
{
    if (m_moment)
        m_moment->setPanelKeyName({});
}

void MomentPanelKey::follow()
{
    if (!m_moment)
        return;
    // Held for as long as the result said it: until the next dictation or a sign-out, also
    // after the panel hid by itself.
    const bool shows = m_moment->hasPanel() || m_moment->holdsDelivery();
    if (shows && !m_key) {
        QPointer<overlay::DictationMoment> moment = m_moment;
        m_key = GlobalHotKey::make(kKeyCode, kKeyID, [moment] {
            if (moment)
                moment->focusPanel();
        });
    } else if (!shows) {
        m_key.reset();
    }
    m_moment->setPanelKeyName(m_key ? keyName() : QString());
}

} // namespace vesko::app
