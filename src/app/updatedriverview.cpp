/*
 * Presents the update driver as the Updater the application works with, and assembles the Linux
 * one from its framework, settings, clock and notice callback. The view owns the driver and passes
 * its change signal on, while notices leave through a coroutine nobody waits for.
 */
#include "updatedriverview.h"

#include "neighbours/usernotices.h"

#include <QCoreApplication>

namespace vesko::app {
namespace {

/// Posts and forgets: a refused notice changes nothing.
QCoro::Task<> postNotice(std::shared_ptr<UserNotifications> notices, UserNotifications::Request request)
{
    // Both parameters are taken by value, so they live in the coroutine's frame after the caller
    // has returned.
    try {
        co_await notices->add(std::move(request));
    } catch (...) {
    }
}

} // namespace

UpdateDriverView::UpdateDriverView(std::unique_ptr<::vesko::UpdateDriver> driver, QObject *parent)
    : Updater(parent), m_driver(std::move(driver))
{
    connect(m_driver.get(), &::vesko::UpdateDriver::changed, this, &Updater::changed);
}

std::unique_ptr<UpdateDriverView> makeLinuxUpdateDriver(TypedSettings &defaults, std::shared_ptr<UserNotifications> notices,
                                                        QString version, Clock &clock)
{
    ::vesko::UpdateDriver::PostNotice post;
    if (notices) {
        // The captured shared pointer keeps the notifications alive for as long as the driver
        // holds this callback.
        post = [notices](const ::vesko::UpdateDriver::Notice &notice) {
            UserNotifications::Request request;
            request.identifier = notice.identifier;
            request.title = notice.title;
            request.body = notice.body;
            request.defaultSound = false;
            if (notice.isUpdateTap)
                request.userInfo.insert(QStringLiteral("type"), QStringLiteral("app_update"));
            postNotice(notices, std::move(request));
        };
    }
    if (version.isEmpty())
        version = QCoreApplication::applicationVersion();
    return std::make_unique<UpdateDriverView>(std::make_unique<::vesko::UpdateDriver>(
        std::make_unique<::vesko::LinuxUpdateFramework>(), defaults, std::move(version), clock, std::move(post)));
}

} // namespace vesko::app

#include "moc_updatedriverview.cpp"
