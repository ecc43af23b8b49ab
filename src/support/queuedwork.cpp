#include "queuedwork.h"

#include <QCoreApplication>
#include <QEvent>

namespace vesko {

void finishQueuedWork()
{
    // A resumed coroutine may queue more (a deletion, the next hop of its chain); a few rounds
    // see such chains through.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace vesko
