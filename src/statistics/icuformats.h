#pragma once
// @brief The ru_RU ICU formatters of the statistics, made once per pattern and kept: building
// one loads and parses locale data, which costs far more than formatting with it, and the page
// formats many dates and figures on every drawing.
//
// Each thread has its own formatters (ICU's are not safe to share while formatting); a
// formatter that ICU cannot make is answered with none.

#include <QByteArray>
#include <QString>

#include <unicode/measfmt.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>

namespace vesko::statistics::icu_text {

/// The date format of `pattern` in ru_RU, in the time zone of that IANA id (unknown ids: GMT).
const icu::SimpleDateFormat *russianDateFormat(const QString &pattern, const QByteArray &zoneID);
/// The ru_RU percent format with 0 to `maximumFractionDigits` fraction digits.
const icu::NumberFormat *russianPercentFormat(int maximumFractionDigits);
/// The ru_RU measure format with short unit names.
const icu::MeasureFormat *russianShortMeasureFormat();

} // namespace vesko::statistics::icu_text
