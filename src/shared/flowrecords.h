#pragma once
// @brief The preparation of an on-device model that a saved dictation's draft records.
//
// Keys are the field names (KeyStyle::plain). The state is its raw text, matched exactly; an
// unknown text fails the record.

#include "recordcodingfwd.h"
#include "transcriptsnapshot.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesko {

/// One preparation of an on-device model. Dates are coded as seconds since 2001.
struct LocalModelPreparation {
    enum class State { preparing, ready, paused, failed, cancelled };
    QString engine;
    QString modelID;
    QDateTime startedAt;
    State state = State::preparing;
    std::optional<QDateTime> finishedAt;
    qint64 resumeCount = 0;
    VESKO_CODED_RECORD(LocalModelPreparation)
};

} // namespace vesko

template<>
struct vesko::coding::EnumNames<vesko::LocalModelPreparation::State> {
    static constexpr std::array<std::u16string_view, 5> names = {u"preparing", u"ready", u"paused", u"failed",
                                                                 u"cancelled"};
};
