#pragma once
// @brief The weekly speaking-tempo history: its records, their validity rules, the week
// labels, the tempo personas and the store that loads, merges and caches the weeks.
//
// Days are read strictly as "yyyy-MM-dd" at 12:00 UTC, so day arithmetic never meets a
// daylight-saving change. The store keeps one owner, session generation and time zone (its
// scope); the latest request wins, and replies of an earlier scope or request are dropped.
//
//   SpeechSpeedHistoryStore store(caches);
//   co_await store.refresh(userID, generation, zone, std::nullopt, service, baseURL, token);
//   if (auto week = store.currentWeek(userID, generation, QTimeZone::systemTimeZone(), now)) ...

#include <shared/recordcodingfwd.h>
#include <support/cancellation.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;
}

namespace vesko::statistics {

/// A named character that sums up one week's tempo; slowest first.
enum class SpeechTempoPersona { conductor, storyteller, host, improviser, mc };

QString personaIdentifier(SpeechTempoPersona persona);
QString personaTitle(SpeechTempoPersona persona);
QString personaTagline(SpeechTempoPersona persona);

/// One Monday-to-Sunday week of dictation.
struct SpeechSpeedWeek {
    QString weekStart;
    QString weekEnd;
    QString throughDate;
    std::optional<qint64> avgWpm;
    qint64 wordCount = 0;
    qint64 audioDurationMs = 0;
    qint64 transcriptCount = 0;
    VESKO_CODED_RECORD(SpeechSpeedWeek)

    /// Exactly "dddd-dd-dd" naming a real Gregorian day, read at 12:00 UTC.
    static std::optional<QDateTime> parseDay(QStringView text);
    /// The same day as a Julian day number: the validity rules count days with it, which
    /// gives the same answers as the noon-UTC times without building them.
    static std::optional<qint64> parseDayNumber(QStringView text);
    static bool isValidDay(QStringView text) { return parseDayNumber(text).has_value(); }
    /// The per-week rules: Monday start, six-day span, counts, and the rate matching them.
    bool isValid() const;

    std::optional<SpeechTempoPersona> tempoPersona() const;
    /// The day formatted in ru_RU at noon UTC, or the text unchanged when it is no day.
    static QString formatDay(const QString &day, const QString &pattern);
    /// "3–9 марта"; the end carries its year when the week ends outside `presentYear`.
    QString rangeLabel(int presentYear) const;
    QString rangeLabel() const;
    /// Always ends with the year: "3–9 марта 2025".
    QString rangeLabelWithYear() const;
};

/// The service's reply and, merged, the store's snapshot.
struct SpeechSpeedHistoryResponse {
    std::vector<SpeechSpeedWeek> weeks;
    QString timezone;
    QString generatedAt;
    std::optional<QString> oldestWeekStart;
    std::optional<qint64> lifetimeAvgWpm;
    VESKO_CODED_RECORD(SpeechSpeedHistoryResponse)

    static constexpr std::size_t kMaximumWeeks = 5200;
    /// The nine validity rules of a reply.
    bool isValid() const;
    /// What the service client checks before it hands a reply over.
    bool isConsistent() const { return isValid(); }
};

/// Whether the service's generation time reads as an ISO 8601 date-time with seconds.
bool isServiceDateTime(const QString &text);

/// The request behind a refresh (the service client in the application).
class SpeechSpeedHistoryService {
public:
    virtual ~SpeechSpeedHistoryService() = default;
    /// GET "/v1/transcripts/speech-speed"; throws on every failure.
    virtual QCoro::Task<SpeechSpeedHistoryResponse> fetchSpeechSpeedHistory(QString baseURL, QString token,
                                                                            std::optional<QString> before) = 0;
};

class SpeechSpeedHistoryStore : public QObject {
    Q_OBJECT
public:
    /// What the store writes under its cache key.
    struct Cache {
        QString owner;
        SpeechSpeedHistoryResponse response;
        VESKO_CODED_RECORD(Cache)
    };
    static constexpr int kCachedWeeks = 12;
    static constexpr const char *kUpdateFailedText = "Не удалось обновить. Показаны сохранённые данные.";
    static constexpr const char *kLoadFailedText = "Не удалось загрузить историю. Проверь соединение и повтори.";

    /// `caches` holds one entry per owner and time zone.
    explicit SpeechSpeedHistoryStore(TypedSettings &caches, QObject *parent = nullptr);

    const std::optional<SpeechSpeedHistoryResponse> &snapshot() const { return m_snapshot; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    const QString &scope() const { return m_scope; }

    /// Loads one page (the newest, or the one before `before`) and publishes the outcome;
    /// never throws. A cancelled `token` drops the outcome quietly.
    QCoro::Task<> refresh(QString ownerID, QString generation, QString timeZoneID, std::optional<QString> before,
                          SpeechSpeedHistoryService &service, QString baseURL, QString token,
                          CancellationToken cancel = {});
    void reset();

    /// The loaded week that contains `date`, when the snapshot belongs to this owner,
    /// generation and time zone.
    std::optional<SpeechSpeedWeek> currentWeek(const std::optional<QString> &ownerID, const QString &generation,
                                               const QTimeZone &zone, const QDateTime &date) const;
    /// Monday of the ISO week containing `date` in `zone`, "yyyy-MM-dd".
    static QString weekStartKey(const QDateTime &date, const QTimeZone &zone);
    static QString cacheKey(const QString &owner, const QString &timeZoneID);
    /// `base` (when the call had a `before`) with the reply's weeks over it, ascending, newest
    /// 5,200; the other fields from the reply.
    static SpeechSpeedHistoryResponse merged(const std::vector<SpeechSpeedWeek> *base, SpeechSpeedHistoryResponse reply);

Q_SIGNALS:
    void changed();

private:
    void restoreCache(const QString &owner, const QString &timeZoneID);
    void writeCache(const QString &owner, const QString &timeZoneID, const SpeechSpeedHistoryResponse &snapshot);
    void finish(const QUuid &request);

    TypedSettings &m_caches;
    std::optional<SpeechSpeedHistoryResponse> m_snapshot;
    bool m_isLoading = false;
    std::optional<QString> m_errorText;
    QString m_scope;
    QUuid m_requestID = QUuid::createUuid();
};

} // namespace vesko::statistics
