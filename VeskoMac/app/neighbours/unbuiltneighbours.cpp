#include "unbuiltneighbours.h"

#include "macappmodel.h"

#include <support/diagnosticlogger.h>

namespace vesko::app {

void installUnbuiltNeighbours(MacAppModel::Services &s, std::shared_ptr<CallLog> log, DiagnosticLogger *logger)
{
    s.achievements = std::make_unique<FakeAchievementManager>(log);
    auto inApp = std::make_shared<FakeNotificationManager>();
    // The callback holds its own shared reference, so the log lives as long as the callback.
    // Without a log, onCall stays empty and setOwner() skips it.
    if (log)
        inApp->onCall = [log](const QString &call) { log->add(call); };
    s.notificationManager = inApp;
    if (!logger)
        return;
    const QString category = QStringLiteral("Services");
    for (const char *feature : {"the achievements", "the in-app notification list"})
        logger->warn(category, QStringLiteral("%1: not built yet, a stand-in answers").arg(QLatin1String(feature)));
}

} // namespace vesko::app
