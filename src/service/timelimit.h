#pragma once
// @brief A service call bounded by a time limit on the injected clock.

#include "veskoapierror.h"

#include <support/async.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QString>

#include <functional>

namespace vesko {

/// Runs `call`; when `limit` passes on `clock` first, the call is cancelled and awaited, then a
/// network error with `message` is thrown. Cancelling `token` cancels both.
template<typename T>
QCoro::Task<T> withinTimeLimit(Clock &clock, Duration limit, QString message,
                               std::function<QCoro::Task<T>(CancellationToken)> call, CancellationToken token = {})
{
    std::function<QCoro::Task<T>(CancellationToken)> timer = [&clock, limit, message](CancellationToken t) -> QCoro::Task<T> {
        const bool elapsed = co_await sleepFor(clock, limit, t);
        if (!elapsed)
            throw CancelledError();
        throw VeskoAPIError::network(message);
    };
    auto result = co_await race<T>(call, timer, token);
    co_return std::move(result.value);
}

} // namespace vesko
