#pragma once
// @brief Saved dictation recordings and their audio retention, as the application model uses them.

#include "settingrules.h"

#include <QtGlobal>
#include <QString>

#include <optional>

namespace vesko {

/// Saved dictation recordings (recording pipeline area). Thread-safe: purging runs detached.
class RecordingsService {
public:
    virtual ~RecordingsService() = default;
    /// Removes recordings older than the period; the number of files removed.
    virtual int purgeExpiredRecordings(RetentionDays days) = 0;
    virtual void setCurrentUserID(std::optional<QString> accountID) = 0;
    /// The current account's saved dictation audio that nothing plays or captures; how many
    /// files went. Any thread.
    virtual int removeAllRecordings() = 0;
    /// The size of the current account's saved dictation audio; 0 without one. Any thread.
    virtual qint64 totalRecordingBytes() = 0;
};

} // namespace vesko
