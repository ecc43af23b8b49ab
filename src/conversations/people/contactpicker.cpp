#include "contactpicker.h"

namespace vesko {

ContactPicker &ContactPicker::shared()
{
    static UnavailableContactPicker picker;
    return picker;
}

WindowContactPicker::WindowContactPicker(ContactPickerWindow &windows)
    : m_windows(windows)
{
}

void WindowContactPicker::present(Picked picked)
{
    if (!m_windows.anchorInWindow())
        return;
    m_picked = std::move(picked);
    m_window = m_windows.show();
}

void WindowContactPicker::didSelectContact(int window, const ContactNameParts &name, const QString &contactID)
{
    const QString display = contactDisplayName(name);
    // Taken first: the handler may present the picker again.
    Picked picked = std::exchange(m_picked, {});
    if (!display.isEmpty() && picked)
        picked(display, contactID);
    m_windows.close(window);
}

void WindowContactPicker::didClose(int window)
{
    if (m_window != window)
        return;
    m_window.reset();
    m_picked = {};
}

WindowContactPicker::State WindowContactPicker::state() const
{
    if (!m_window)
        return State::idle;
    return m_picked ? State::shown : State::chosen;
}

} // namespace vesko
