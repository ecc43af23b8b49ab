#pragma once
// The gate that lets model downloads run only on an unmetered network.
//
// A path is usable when it is online and not metered (QNetworkInformation). The gate looks
// once before the download starts and keeps watching: a path that becomes unusable cancels
// the download, which keeps its resume record, and the call fails with WiFiRequired.

#include "cancellation.h"
#include "downloaderrors.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace vesko {

class NetworkPathMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isUsable() const = 0;

Q_SIGNALS:
    void usabilityChanged(bool usable);
};

/// Over QNetworkInformation; without a backend every path counts as usable.
class SystemNetworkPathMonitor : public NetworkPathMonitor {
    Q_OBJECT
public:
    explicit SystemNetworkPathMonitor(QObject *parent = nullptr);
    bool isUsable() const override;

private:
    bool m_last = true;
};

namespace downloadconnection {

template<typename T>
QCoro::Task<T> requiringWiFi(NetworkPathMonitor &monitor, std::function<QCoro::Task<T>(CancellationToken)> operation,
                             CancellationToken token = {})
{
    if (!monitor.isUsable()) {
        if (token.isCancelled())
            throw CancelledError();
        throw WiFiRequired();
    }
    CancellationSource source(token);
    auto lost = std::make_shared<bool>(false);
    QObject context;
    QObject::connect(&monitor, &NetworkPathMonitor::usabilityChanged, &context, [source, lost](bool usable) {
        if (!usable && !*lost) {
            *lost = true;
            source.cancel();
        }
    });
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result.emplace(co_await operation(source.token()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (*lost && !token.isCancelled())
        throw WiFiRequired();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

} // namespace downloadconnection
} // namespace vesko
