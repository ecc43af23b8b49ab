#pragma once
// @brief Where the conversations model sends summary ratings as product insights.
//
// The product-insight outbox (diagnostics and telemetry) queues one entry per rating: the
// conversation, the summary version (its creation time in seconds since 1970), the rating
// and, for a thumbs down, the reason.

#include <QString>

#include <optional>

namespace vesko {

class SummaryFeedbackRecorder {
public:
    virtual ~SummaryFeedbackRecorder() = default;
    virtual void recordFeedback(const QString &conversationID, const QString &version, bool liked,
                                const std::optional<QString> &reason) = 0;
};

} // namespace vesko
