#pragma once
// @brief Awaiting the end of a network reply.
//
// A reply is a child of its manager: a manager that goes away mid-exchange takes the reply
// along, and an awaiter that only listened for `finished` would never resume. This one also
// wakes when the reply is destroyed, and reports that as a cancelled exchange, which no caller
// mistakes for an answer.
//
//   QNetworkReply *reply = manager.get(request);
//   co_await replyFinished(reply);   // throws CancelledError when the reply went first
//   const QByteArray body = reply->readAll();

#include <QCoroTask>

class QNetworkReply;

namespace vesko {

/// Resumes when `reply` has finished (at once when it already has); throws CancelledError when
/// it is null or was destroyed first.
QCoro::Task<> replyFinished(QNetworkReply *reply);

} // namespace vesko
