/*
 * Suspends a coroutine until a network reply finishes or is destroyed, whichever comes first.
 */
#include "replyfinished.h"

#include <support/async.h>
#include <support/cancellation.h>

#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace vesko {

QCoro::Task<> replyFinished(QNetworkReply *raw)
{
    const QPointer<QNetworkReply> reply(raw);
    if (reply && !reply->isFinished()) {
        // Shared with both lambdas, because the destroyed signal may arrive after this coroutine
        // has ended.
        auto done = std::make_shared<AsyncEvent>();
        QObject::connect(reply, &QNetworkReply::finished, reply, [done] { done->set(); });
        QObject::connect(reply, &QObject::destroyed, [done] { done->set(); });
        co_await done->wait();
    }
    if (!reply)
        throw CancelledError();
}

} // namespace vesko
