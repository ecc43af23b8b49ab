#pragma once
// Helpers shared by the TranscriptManager sources.

#include "transcriptmanager.h"

#include "deviceonlypolicy.h"

#include <service/veskoapierror.h>

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>

namespace vesko {

/// Starts a coroutine nobody awaits; the frame keeps the callable (and its captures) alive.
/// `running` counts such coroutines until they end.
template<typename F>
void spawnTask(std::shared_ptr<int> running, F work)
{
    ++*running;
    [](std::shared_ptr<int> running, F work) -> QCoro::Task<> {
        try {
            co_await work();
        } catch (...) {
        }
        --*running;
    }(std::move(running), std::move(work));
}

template<typename F>
void TranscriptManager::spawn(F work)
{
    spawnTask(m_detached, std::move(work));
}

/// The error's description as a user would read it.
inline QString describeError(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const VeskoAPIError *>(&error))
        return api->description();
    if (const auto *privacy = dynamic_cast<const DictationPrivacyError *>(&error))
        return privacy->description();
    return QString::fromUtf8(error.what());
}

inline QString describeCurrentError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace vesko
