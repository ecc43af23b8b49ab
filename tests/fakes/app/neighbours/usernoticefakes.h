#pragma once
// @brief Fakes of the notification and share layers.

#include "neighbours/unbuiltneighbours.h"
#include "neighbours/usernotices.h"

#include <stdexcept>

namespace vesko::app {

class FakeUserNotifications final : public UserNotifications {
    Q_OBJECT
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

class FakeSharePicker final : public SharePicker {
public:
    std::optional<QRectF> contentBounds() const override { return bounds; }
    bool isFlipped() const override { return flipped; }
    void show(const QString &text, const QRectF &anchor) override { shown.push_back({text, anchor}); }
    std::optional<QRectF> bounds;
    bool flipped = true;
    std::vector<std::pair<QString, QRectF>> shown;
};

} // namespace vesko::app
