#pragma once
// @brief A notification centre that answers at once, as a test scripts it.

#include <shell/usernotifications.h>

#include <stdexcept>
#include <vector>

namespace vesko::shell {

class FakeUserNotifications final : public UserNotifications {
public:
    using UserNotifications::UserNotifications;
    QCoro::Task<Authorization> authorizationStatus() override
    {
        ++settingsReads;
        co_return status;
    }
    QCoro::Task<> requestAuthorization() override
    {
        ++authorizationRequests;
        status = answer;
        co_return;
    }
    QCoro::Task<> add(Request request) override
    {
        if (refuse)
            throw std::runtime_error("notification refused");
        added.push_back(std::move(request));
        co_return;
    }
    void click(const QVariantMap &userInfo) { Q_EMIT activated(userInfo); }

    Authorization status = Authorization::Authorized;
    /// What the user answers to the authorisation request.
    Authorization answer = Authorization::Authorized;
    bool refuse = false;
    int settingsReads = 0;
    int authorizationRequests = 0;
    std::vector<Request> added;
};

} // namespace vesko::shell
