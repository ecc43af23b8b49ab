// The statistics area's readers: the tempo history's reply as the service client reads it,
// checked and merged over itself (first byte 0); the tempo cache entry as the store restores
// it (1); a daily summary's text and its day as the summary sheet reads them, split at a NUL
// byte (2).
#include "fuzzentry.h"

#include <service/wirecoding.h>
#include <statistics/dailysummary.h>
#include <statistics/speechspeedhistory.h>

namespace st = ::vesko::statistics;

namespace vesko::fuzz {

namespace {

/// What the tempo sheet and the poster read of an accepted week.
void readWeek(const st::SpeechSpeedWeek &week)
{
    (void)week.tempoPersona();
    (void)week.rangeLabel(2025);
    (void)week.rangeLabelWithYear();
}

void readReply(const st::SpeechSpeedHistoryResponse &reply)
{
    if (!reply.isValid())
        return;
    const auto merged = st::SpeechSpeedHistoryStore::merged(&reply.weeks, reply);
    for (const auto &week : merged.weeks)
        readWeek(week);
}

} // namespace

int statistics(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray body = input.mid(1);
    switch (quint8(input[0]) % 3) {
    case 0:
        try {
            readReply(wire::decode<st::SpeechSpeedHistoryResponse>(body));
        } catch (const json::DecodeError &) {
        }
        break;
    case 1:
        // The store ignores an entry that does not decode, whatever the reason.
        try {
            const auto cache = coding::decodeBytes<st::SpeechSpeedHistoryStore::Cache>(body, coding::KeyStyle::plain);
            readReply(cache.response);
        } catch (const std::exception &) {
        }
        break;
    default: {
        const auto [text, day] = splitAtNul(body);
        const st::DaySummaryText summary(QString::fromUtf8(text));
        (void)summary.blocks.size();
        (void)st::DailySummaryHeader::make(QString::fromUtf8(day), qint64(text.size()), qint64(day.size()) - 3);
        break;
    }
    }
    return 0;
}

} // namespace vesko::fuzz
