#pragma once
// @brief The system activity held while a conversation records: the machine does not go idle
// (nor to sleep for being idle) under a recording; a suspend the user asks for still happens.
//
// On Linux it is a logind inhibitor lock ("idle", mode "block") whose file descriptor
// is held for as long as the activity lasts; closing it releases the lock. The process has one
// slot for it (RecordingActivitySlot): the start of a recording fills it unless it is already
// held, the stop and the account switch empty it. Without logind the slot stays empty and a
// log line says why; the recording goes on.
//
//   RecordingActivitySlot::shared().begin(QStringLiteral("Запись разговора"));
//   RecordingActivitySlot::shared().end();

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

/// Takes the system's activity; the token holds it until it is destroyed.
class RecordingActivity {
public:
    virtual ~RecordingActivity() = default;
    using Token = std::shared_ptr<void>;
    /// Calls `done` on the calling thread with the token, or with none when the system refused.
    virtual void begin(const QString &reason, std::function<void(Token)> done) = 0;
};

/// logind's Inhibit on the given system bus.
class LogindRecordingActivity final : public RecordingActivity {
public:
    explicit LogindRecordingActivity(QDBusConnection bus = QDBusConnection::systemBus());
    void begin(const QString &reason, std::function<void(Token)> done) override;

private:
    QDBusConnection m_bus;
};

/// The process-wide slot of the recording's activity. Main thread only.
class RecordingActivitySlot {
public:
    static RecordingActivitySlot &shared();
    /// Takes the activity unless it is held or being taken.
    void begin(const QString &reason);
    /// Ends the activity (also one still being taken).
    void end();
    bool isHeld() const { return static_cast<bool>(m_token); }
    /// Replaces the system's activity (the test desktop's bus); null restores logind.
    void setProvider(std::shared_ptr<RecordingActivity> provider);

private:
    std::shared_ptr<RecordingActivity> provider();
    std::shared_ptr<RecordingActivity> m_provider;
    RecordingActivity::Token m_token;
    quint64 m_attempt = 0;
    bool m_pending = false;
};

} // namespace vesko
