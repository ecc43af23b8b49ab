#pragma once
// @brief A finished conversation summary: the in-app notice with its 8 s timer, opening the
// conversation from it, and the system notification while the application is in the background.
//
// Only the signed-in account's summaries count, and only while that account's conversations are
// the loaded ones: a summary of another account shows nothing.
//
//   SummaryNotices notices(clock, {.signedInUser = ..., .ownerID = ..., .hasRecord = ..., ...}, center);
//   hooks.summaryDidFinish = [&](const SummaryCompletion &c) { notices.finished(c); };

#include <conversations/records/conversationhooks.h>

#include "cancellation.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {
class Clock;
}

namespace vesko::shell {
class UserNotifications;
}

namespace vesko::conversations {

class SummaryNotices : public QObject {
    Q_OBJECT
public:
    struct Sources {
        /// The signed-in account's id; none while signed out.
        std::function<std::optional<QString>()> signedInUser;
        /// The account whose conversations are loaded.
        std::function<std::optional<QString>()> ownerID;
        std::function<bool(const QString &conversationID)> hasRecord;
        std::function<bool()> isPrivateMode;
        std::function<bool()> isApplicationActive;
        /// Shows the conversation in the main window.
        std::function<void(const QString &conversationID)> open;
    };

    /// `center` may be none: then no system notification is posted.
    SummaryNotices(Clock &clock, Sources sources, std::shared_ptr<shell::UserNotifications> center, QObject *parent = nullptr);
    ~SummaryNotices() override;

    const std::optional<SummaryCompletion> &notice() const { return m_notice; }
    /// The main window closes the notice with none.
    void setNotice(std::optional<SummaryCompletion> notice);
    void finished(const SummaryCompletion &completion);
    /// Opens the notice's conversation while it is the signed-in account's and still exists.
    void open(const SummaryCompletion &completion);
    bool ownerMatches(const SummaryCompletion &completion) const;

Q_SIGNALS:
    void noticeChanged();

private:
    QCoro::Task<> dismissLater(SummaryCompletion completion);
    QCoro::Task<> post(SummaryCompletion completion);

    Clock &m_clock;
    Sources m_sources;
    std::shared_ptr<shell::UserNotifications> m_center;
    std::optional<SummaryCompletion> m_notice;
    // Cancelled when the notices go: the timed waits end then instead of staying suspended.
    CancellationSource m_lifetime;
};

} // namespace vesko::conversations
