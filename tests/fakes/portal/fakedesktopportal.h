#pragma once
// The test desktop's settings portal, played by vesko_fake_settings_portal: while a
// `FakeDesktopPortal` lives, the desktop's session bus lists it among its services, so
// whoever asks for org.freedesktop.portal.Desktop has it started, answering the colour scheme
// given here. Its end takes the listing back and ends a started portal, so that the next one
// (or none) answers. Only inside scripts/test-desktop, whose service folder it writes.

#include <QString>

namespace vesko::test {

class FakeDesktopPortal {
public:
    enum class ColorScheme { light, dark, noPreference };

    explicit FakeDesktopPortal(ColorScheme scheme);
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal &) = delete;
    FakeDesktopPortal &operator=(const FakeDesktopPortal &) = delete;

    /// Empty once the bus lists the portal; otherwise why not.
    QString error() const { return m_error; }

    /// Whether the desktop's bus would start a portal (false: no portal is there at all).
    static bool activatable();
    /// Whether a portal is running on the bus now.
    static bool running();
    /// Ends a running portal and waits until its name is gone. False when it stayed.
    static bool endRunning();

private:
    QString m_file;
    QString m_error;
};

} // namespace vesko::test
