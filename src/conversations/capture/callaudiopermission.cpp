/*
 * Hands the completion to the application object's event queue, so a QCoreApplication has to exist
 * by then; an empty completion is dropped before anything is posted.
 */
#include "callaudiopermission.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vesko::CallAudioPermission {

Status status() { return Status::granted; }

void request(std::function<void(bool)> completion)
{
    if (!completion)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion = std::move(completion)] { completion(true); }, Qt::QueuedConnection);
}

void openSystemSettings() {}

} // namespace vesko::CallAudioPermission
