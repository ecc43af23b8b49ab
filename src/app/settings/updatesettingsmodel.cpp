/*
 * Turns the updater's state into Russian texts, worked out afresh on each read and never stored
 * here. The updater's change signal is re-emitted as this model's own, so bound texts are read
 * again together. The instance methods settle the null updater first, then use the static status
 * rule, which calls the relative date helper. Checks go out through the updater's driver, links
 * through the callback given at construction.
 */
#include "updatesettingsmodel.h"

#include "neighbours/neighbours.h"

#include <settings/settingskit.h>

#include <unicode/ureldatefmt.h>

#include <QUrlQuery>

#include <algorithm>
#include <array>

namespace vesko::app {

using namespace Qt::StringLiterals;

QString relativeDateText(const QDateTime &then, const QDateTime &now)
{
    // A `then` later than `now` counts as zero seconds ago, not as a future date.
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    struct Step {
        qint64 length;
        URelativeDateTimeUnit unit;
    };
    // Largest first: the first unit that fits at least once is the one named.
    static constexpr std::array steps{
        Step{365 * 86'400, UDAT_REL_UNIT_YEAR}, Step{30 * 86'400, UDAT_REL_UNIT_MONTH},
        Step{7 * 86'400, UDAT_REL_UNIT_WEEK},   Step{86'400, UDAT_REL_UNIT_DAY},
        Step{3'600, UDAT_REL_UNIT_HOUR},        Step{60, UDAT_REL_UNIT_MINUTE},
    };
    // Below 60 seconds no step fits and the unit stays the second. Ten days are 864,000 s: less
    // than a month's 2,592,000 but at least a week's 604,800, so the week is chosen.
    Step chosen{1, UDAT_REL_UNIT_SECOND};
    for (const Step &step : steps) {
        if (seconds >= step.length) {
            chosen = step;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    URelativeDateTimeFormatter *formatter =
        ureldatefmt_open("ru_RU", nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status);
    if (U_FAILURE(status))
        return {};
    std::array<UChar, 128> buffer{};
    // Integer division drops the remainder, and the minus sign makes ICU word it as past: 864,000
    // / 604,800 becomes -1 week. A text too long for the buffer sets a failure status and gives an
    // empty string.
    const int32_t length = ureldatefmt_format(formatter, -double(seconds / chosen.length), chosen.unit, buffer.data(),
                                              int32_t(buffer.size()), &status);
    // Closed before the status is tested, so a failed format releases the formatter too.
    ureldatefmt_close(formatter);
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), length);
}

UpdateSettingsModel::UpdateSettingsModel(Updater *updater, std::function<void(const QUrl &)> openURL, QObject *parent)
    : QObject(parent)
    , m_updater(updater)
    , m_openURL(std::move(openURL))
{
    if (m_updater)
        connect(m_updater, &Updater::changed, this, &UpdateSettingsModel::changed);
}

QString UpdateSettingsModel::statusText(const Updater &updater, const QDateTime &now)
{
    const std::optional<QDateTime> lastCheck = updater.lastCheck();
    if (!updater.canCheckForUpdates() && !lastCheck)
        return kPackageManagerText;
    if (const auto version = updater.availableVersion()) {
        // Waiting is tested before readiness: a version for which both hold is worded as waiting.
        if (updater.waitsForRecording())
            return u"Версия "_s + *version + u" установится, когда закончатся диктовка и запись разговора."_s;
        if (updater.readyToInstall())
            return u"Версия "_s + *version + u" скачана и установится при перезапуске."_s;
        return u"Доступна версия "_s + *version + u"."_s;
    }
    if (!lastCheck)
        return u"Проверка ещё не выполнялась."_s;
    return u"У тебя последняя версия. Проверено "_s + relativeDateText(*lastCheck, now) + u"."_s;
}

QUrl UpdateSettingsModel::changelogURL()
{
    QUrl url = settings::siteURL(u"/blog/"_s);
    url.setQuery(u"view=updates"_s);
    return url;
}

QString UpdateSettingsModel::versionTitle() const
{
    return u"Vesko "_s + (m_updater ? m_updater->currentVersion() : QString());
}

QString UpdateSettingsModel::statusText() const
{
    if (!m_updater)
        return kPackageManagerText;
    return statusText(*m_updater, now ? now() : QDateTime::currentDateTimeUtc());
}

bool UpdateSettingsModel::updateFound() const { return m_updater && m_updater->availableVersion().has_value(); }

QString UpdateSettingsModel::actionTitle() const
{
    if (!updateFound())
        return u"Проверить сейчас"_s;
    return m_updater->readyToInstall() ? u"Обновиться"_s : u"Обновить"_s;
}

bool UpdateSettingsModel::actionEnabled() const
{
    return updateFound() || (m_updater && m_updater->canCheckForUpdates());
}

void UpdateSettingsModel::act()
{
    // actionEnabled() is true only with a non-null updater, so just the driver needs its own test.
    // One driver call serves all three button titles.
    if (actionEnabled() && m_updater->driver())
        m_updater->driver()->checkForUpdates();
}

void UpdateSettingsModel::openChangelog()
{
    const QUrl url = changelogURL();
    if (url.isValid() && m_openURL)
        m_openURL(url);
}

} // namespace vesko::app

#include "moc_updatesettingsmodel.cpp"
