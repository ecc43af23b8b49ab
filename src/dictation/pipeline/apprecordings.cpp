/*
 * Accepts only 1, 3, 7, 14 and 30; 5, for example, gives nullopt.
 */
#include "apprecordings.h"

namespace vesko {

std::optional<RetentionDays> retentionDaysFromRaw(qint64 raw)
{
    switch (raw) {
    case 1:
    case 3:
    case 7:
    case 14:
    case 30:
        return RetentionDays(raw);
    default:
        return std::nullopt;
    }
}

} // namespace vesko
