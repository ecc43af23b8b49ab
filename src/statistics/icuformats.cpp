/*
 * Keeps ICU formatters in per-thread storage and hands out plain pointers to them. The caches own
 * the objects, so a caller must neither delete a pointer nor pass it to another thread.
 */
#include "icuformats.h"

#include "icustrings.h"

#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <utility>

namespace vesko::statistics::icu_text {

namespace {

/// Patterns and zones are few; the bound only keeps a stream of odd zone ids from piling up.
constexpr std::size_t kMostDateFormats = 64;

} // namespace

// Use the result before asking for another date format: a call with a new pattern or zone may
// empty the cache and destroy what earlier pointers refer to.
const icu::SimpleDateFormat *russianDateFormat(const QString &pattern, const QByteArray &zoneID)
{
    thread_local std::map<std::pair<QString, QByteArray>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    auto key = std::make_pair(pattern, zoneID);
    if (const auto found = formats.find(key); found != formats.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toICU(pattern), russian(), status);
    // A failure is not stored, so the next call tries again.
    if (U_FAILURE(status))
        return nullptr;
    // The format takes ownership of the zone, so nothing here deletes it.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(toICU(QString::fromUtf8(zoneID))));
    // Emptied before the insertion: the 65th distinct pair drops the 64 held and becomes the sole
    // entry.
    if (formats.size() >= kMostDateFormats)
        formats.clear();
    return formats.emplace(std::move(key), std::move(format)).first->second.get();
}

const icu::NumberFormat *russianPercentFormat(int maximumFractionDigits)
{
    thread_local std::map<int, std::unique_ptr<icu::NumberFormat>> formats;
    if (const auto found = formats.find(maximumFractionDigits); found != formats.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(russian(), status));
    if (U_FAILURE(status) || !format)
        return nullptr;
    // With no minimum, trailing zeros vanish: 0.62 gives "62 %" even when one digit is allowed.
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(maximumFractionDigits);
    return formats.emplace(maximumFractionDigits, std::move(format)).first->second.get();
}

const icu::MeasureFormat *russianShortMeasureFormat()
{
    // Made on a thread's first call. Unlike in the two functions above, a failure is remembered,
    // and that thread gets null from then on.
    thread_local const std::unique_ptr<icu::MeasureFormat> format = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::MeasureFormat>(russian(), UMEASFMT_WIDTH_SHORT, status);
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return format.get();
}

} // namespace vesko::statistics::icu_text
