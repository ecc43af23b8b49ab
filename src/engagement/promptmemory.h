#pragma once
// @brief What the prompt cards above the notes remember per account (which card was closed,
// the day each was last shown, the welcome baseline), the dates they compare, and the
// answers of the acquisition question.
//
// Day keys are "yyyy-MM-dd" of a date in a time zone. The state is stored under
// "Vesko.prompts.v1.<account, lower case>"; an unreadable state counts as none, so the cards
// may show again and nothing else is lost.

#include <shared/transcriptsnapshot.h>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <utility>
#include <vector>

namespace vesko {
class TypedSettings;
}

namespace vesko::engagement {

struct VeskoPromptPolicy {
    struct State {
        bool acquisitionClosed = false;
        std::optional<QString> acquisitionShownDay;
        std::optional<QString> reviewVersion; ///< kept through a save, never set here
        std::optional<QDateTime> welcomeBaseline;
        bool welcomeClosed = false;
        std::optional<QString> welcomeShownDay;
        bool inviteClosed = false;
        std::optional<QString> inviteShownDay;
        bool operator==(const State &) const = default;
    };

    static QString storageKey(const QString &accountID) { return QStringLiteral("Vesko.prompts.v1.") + accountID.toLower(); }
    static State load(const QString &accountID, const TypedSettings &defaults);
    static void save(const State &state, const QString &accountID, TypedSettings &defaults);
    static QByteArray encode(const State &state);
    /// Nothing when the data is no JSON object or a known key has the wrong type.
    static std::optional<State> decode(const QByteArray &data);

    static QString dayKey(const QDateTime &date, const QTimeZone &zone);
    /// The start of the day a key names ("2025-03-07"); empty pieces and pieces that are no
    /// integers are skipped, and anything but three integers names no day.
    static std::optional<QDateTime> dayDate(const QString &key, const QTimeZone &zone);
    static std::optional<QDateTime> earliestActivityDate(const std::optional<QDateTime> &date, const std::vector<QString> &dayKeys,
                                                         const QTimeZone &zone);
    static bool isBlank(const std::optional<QString> &text);
    static void setWelcomeBaselineIfNeeded(State &state, const std::optional<QDateTime> &latestDictation, const QDateTime &now);
};

struct VeskoPromptHistory {
    /// The parsed creation times of the entries, in entry order; unparsable ones are left out.
    /// Parsed times are kept for the process, so each text is parsed once. Any thread.
    static std::vector<QDateTime> dates(const std::vector<SharedTranscriptSnapshot> &entries);
    /// The newest creation time among entries with a clean or raw text.
    static std::optional<QDateTime> latestActivityDate(const std::vector<SharedTranscriptSnapshot> &entries);
    /// How many parsed times the process keeps (tests).
    static qsizetype cachedCount();
    /// How many texts were parsed so far (tests).
    static qint64 parseCount();
};

enum class VeskoAcquisitionOption { Search, Article, Youtube, Telegram, Friends, Other };

/// Whether the answer asks for free text.
bool needsDetail(VeskoAcquisitionOption option);
/// (source kind, source name of at most 80 characters) for the insight record; nothing while
/// the answer is incomplete ("other" without text).
std::optional<std::pair<QString, QString>> acquisitionAnswer(VeskoAcquisitionOption option, const QString &detail);

} // namespace vesko::engagement
