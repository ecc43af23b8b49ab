#pragma once
// @brief Starting Vesko when the user logs in, through an XDG autostart entry
// ("$XDG_CONFIG_HOME/autostart/<application id>.desktop") that starts it in the tray.
//
// The status is cached and read again after every change and whenever the application becomes
// active (the user may have edited the autostart entries meanwhile). A failed change is only
// logged; the status read afterwards shows what is on disk. The status "requires approval" of
// other platforms never occurs here.

#include <QString>

#include <optional>

namespace vesko::shell {

class LaunchAtLogin {
public:
    enum class Status { NotRegistered, Enabled, RequiresApproval, NotFound };

    /// The process-wide instance for the running executable.
    static LaunchAtLogin &shared();

    explicit LaunchAtLogin(QString executable);

    Status status();
    /// True when the settings switch reads as on.
    bool isOn() { const Status s = status(); return s == Status::Enabled || s == Status::RequiresApproval; }
    void setEnabled(bool enabled);
    /// The application became active: the next read looks at the disk again.
    void markStale() { m_cached.reset(); }

    static QString entryPath();
    /// The entry earlier versions wrote; it counts as registered and goes with every change.
    static QString formerEntryPath();
    /// The argument the entry starts Vesko with: the tray only, no main window.
    static constexpr const char *kTrayArgument = "--autostart";
    /// The Exec value for `executable`, quoted as desktop entries require (the file's string
    /// escaping comes on top when it is written).
    static QString execLine(const QString &executable);
    int diskReads() const { return m_diskReads; }

private:
    Status readStatus();
    static Status readStatus(const QString &path);
    QString m_executable;
    std::optional<Status> m_cached;
    int m_diskReads = 0;
};

} // namespace vesko::shell
