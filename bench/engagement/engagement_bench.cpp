// The engagement area's costs: one read mark with 10,000 read keys already recorded, which
// saves the owner's list of 50 and the whole read cache (target under 5 ms), in memory and on
// a settings file; and one evaluation of the authored table. Prints min, median and max.

#include <engagement/achievementmanager.h>
#include <engagement/notificationmanager.h>

#include <support/clock.h>
#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vesko;
using namespace vesko::engagement;

namespace {

// Takes the samples by value because it sorts them, so the caller's order survives. At least one
// sample is needed, since front and back are undefined on an empty vector. With an even count the
// median is the upper of the two middle values: for 50 runs, index 25, the 26th smallest.
void report(const char *name, std::vector<double> ms, const char *target)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s min %8.3f ms  median %8.3f ms  max %8.3f ms  (target %s)\n", name, ms.front(), ms[ms.size() / 2],
                ms.back(), target);
}

// Passes the run's index to the work, so that each run can act on a different item. Samples come
// back in run order.
std::vector<double> measure(int runs, const std::function<void(int)> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work(i);
        // Nanoseconds divided as a double keep the fraction: 250,000 ns gives 0.25 ms.
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

/// A manager whose owner has 10,000 read keys and 50 unread items.
std::unique_ptr<NotificationManager> filled(TypedSettings &settings)
{
    const QString owner = QStringLiteral("8c7d3a52-1f7b-4e8e-9a3e-0c4b2a9d1e11");
    NotificationManager::ReadCache reads;
    // A different day for each key, 2000-01-01 to 2027-05-18, so the set really holds 10,000
    // entries.
    for (int n = 0; n < 10000; ++n)
        reads.readKeys.insert(QStringLiteral("summary:%1").arg(QDate(2000, 1, 1).addDays(n).toString(Qt::ISODate)));
    // Stored under the same owner before the manager is built, so the keys are already in the
    // settings when it starts.
    settings.setValue(NotificationManager::readsKey(owner), NotificationManager::encodeReads(reads));
    auto manager = std::make_unique<NotificationManager>(settings, owner, false);
    for (int n = 0; n < 50; ++n) {
        VeskoNotificationItem item;
        // The ids item-0 to item-49 are the ones main marks as read.
        item.id = QStringLiteral("item-%1").arg(n);
        item.type = VeskoNotificationType::SystemUpdate;
        item.title = QStringLiteral("Обновление");
        item.body = QStringLiteral("Доступна новая версия");
        item.icon = QStringLiteral("arrow.down.circle");
        item.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(n).toString(Qt::ISODate);
        manager->addNotification(item);
    }
    return manager;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    {
        TypedSettings memory;
        // Filled outside the timed work; as many runs as items, so no run marks an item twice.
        auto manager = filled(memory);
        report("read mark, 10,000 read keys (defaults in memory)",
               measure(50, [&](int i) { manager->markRead(QStringLiteral("item-%1").arg(i)); }), "< 5 ms");
    }
    {
        // Declared first and so destroyed last: the folder is removed only after the manager and
        // settings are gone.
        QTemporaryDir dir;
        TypedSettings file(dir.filePath(QStringLiteral("settings.json")));
        auto manager = filled(file);
        report("read mark, 10,000 read keys (defaults on a file)",
               measure(50, [&](int i) { manager->markRead(QStringLiteral("item-%1").arg(i)); }), "< 5 ms");
    }
    {
        TypedSettings memory;
        AchievementManager achievements(memory, std::nullopt);
        AchievementContext context;
        context.stats.totalWords = 1;
        report("evaluate the authored table (nothing unlocks)", measure(200, [&](int) { achievements.evaluate(context); }),
               "-");
    }
    return 0;
}
