// The engagement area's readers: the hosted table's rows (first byte 0), the authored
// achievement table (1), a condition (2), an owner's cached notification list and read cache
// as the notification manager loads them (3), the prompt cards' stored state with a day key
// (4); from first byte 0xf0 on, the invitation snapshot as the service sends it (even) and the
// invitation store's cached entry as a scope change reads it (odd); from 0xe0 to 0xef, the
// companion platforms cached for an account as a sign-in reads them.
#include "fuzzentry.h"

#include <engagement/achievementrecords.h>
#include <engagement/companiondevices.h>
#include <engagement/notificationmanager.h>
#include <engagement/promptmemory.h>
#include <engagement/referralsstore.h>
#include <support/typedsettings.h>

#include <nlohmann/json.hpp>

#include <support/jsoncoding.h>

namespace eng = ::vesko::engagement;

namespace vesko::fuzz {

int engagement(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray body = input.mid(1);
    using json = nlohmann::json;
    if (quint8(input[0]) >= 0xf0) {
        const json value = json::parse(body.begin(), body.end(), nullptr, false);
        if (quint8(input[0]) % 2 == 0) {
            try {
                const auto snapshot = eng::ReferralSnapshot::fromJson(value, "$");
                (void)snapshot.isValid();
                (void)eng::ReferralSnapshot::fromCacheJson(snapshot.toCacheJson());
            } catch (const ::vesko::json::DecodeError &) {
            }
        } else {
            TypedSettings defaults;
            const QString scope = QStringLiteral("base|owner");
            if (!value.is_discarded())
                defaults.setJsonValue(eng::ReferralsStore::cacheKey(scope), value);
            eng::ReferralsStore store(&defaults);
            store.setOwner(QStringLiteral("owner"), QStringLiteral("base"));
            (void)store.snapshot();
        }
        return 0;
    }
    if (quint8(input[0]) >= 0xe0) {
        const json value = json::parse(body.begin(), body.end(), nullptr, false);
        TypedSettings defaults;
        const QString owner = QStringLiteral("owner");
        if (!value.is_discarded())
            defaults.setJsonValue(eng::CompanionDevices::storageKey(owner), value);
        // No token: the cached list is read and nothing is asked of the service.
        eng::CompanionDevices devices(defaults, [](QString, QString) -> QCoro::Task<QStringList> { co_return QStringList{}; });
        devices.refresh(owner, QString(), std::nullopt, false);
        (void)devices.hasUsed(QStringLiteral("ios"));
        return 0;
    }
    switch (quint8(input[0]) % 5) {
    case 0: {
        const json value = json::parse(body.begin(), body.end(), nullptr, false);
        try {
            (void)eng::makeDefinitions(eng::achievementRowsFromJson(value));
        } catch (const ::vesko::json::DecodeError &) {
        }
        break;
    }
    case 1:
        (void)eng::parseAchievementTable(QString::fromUtf8(body));
        break;
    case 2: {
        const auto condition = eng::AchievementCondition::parse(QString::fromUtf8(body));
        (void)condition.evaluate(eng::AchievementContext{});
        break;
    }
    case 4: {
        const auto [state, day] = splitAtNul(body);
        (void)eng::VeskoPromptPolicy::decode(state);
        (void)eng::VeskoPromptPolicy::dayDate(QString::fromUtf8(day), QTimeZone::utc());
        break;
    }
    default: {
        const auto [list, reads] = splitAtNul(body);
        TypedSettings defaults;
        const QString owner = QStringLiteral("owner");
        defaults.setValue(eng::NotificationManager::listKey(owner), list);
        defaults.setValue(eng::NotificationManager::readsKey(owner), reads);
        eng::NotificationManager manager(defaults, owner, false);
        (void)manager.unreadCount();
        break;
    }
    }
    return 0;
}

} // namespace vesko::fuzz
