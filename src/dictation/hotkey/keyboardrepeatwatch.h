#pragma once
// @brief GNOME's pace of key repeat (org.gnome.desktop.peripherals.keyboard: repeat, delay,
// repeat-interval), read at once and followed while Vesko runs (`gsettings monitor`), so that
// the desktop shortcut's presses are told apart at the pace the person sets now.
//
//   KeyboardRepeatWatch watch;
//   watch.start([&](DesktopShortcutPresses::Repeat repeat) { presses.setRepeat(repeat); });
//
// @note Main thread. Where gsettings or GNOME's schema is missing nothing is told, and the
// presses keep their defaults.

#include "desktopshortcutpresses.h"

#include <QObject>
#include <QString>

#include <functional>

class QProcess;

namespace vesko::hotkey {

class KeyboardRepeatWatch final : public QObject {
    Q_OBJECT
public:
    static inline const QString kSchema = QStringLiteral("org.gnome.desktop.peripherals.keyboard");

    /// `program` runs gsettings (tests give a private schema folder and key file).
    explicit KeyboardRepeatWatch(QString program = QStringLiteral("gsettings"), QObject *parent = nullptr);
    ~KeyboardRepeatWatch() override;

    /// Reads the pace and follows it: `changed` gets the pace read now and each one after.
    void start(std::function<void(DesktopShortcutPresses::Repeat)> changed);
    bool isFollowing() const { return m_monitor != nullptr; }

    /// One line `gsettings monitor` prints ("repeat-interval: uint32 25") applied to `repeat`;
    /// false when it names none of the pace's keys or its value is not one.
    static bool applyMonitorLine(const QString &line, DesktopShortcutPresses::Repeat &repeat);

private:
    void read();
    void monitorOutput();

    QString m_program;
    QProcess *m_monitor = nullptr;
    std::function<void(DesktopShortcutPresses::Repeat)> m_changed;
    std::optional<DesktopShortcutPresses::Repeat> m_repeat; ///< the pace as known, once read
    QByteArray m_partial;
    bool m_reading = false;
    bool m_changedWhileReading = false;
};

} // namespace vesko::hotkey
