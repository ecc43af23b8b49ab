#pragma once
// @brief The values the conversations model hands out and takes: its requests, notices, undo
// step, summary parts and construction options, and the texts and limits it shows.

#include "conversationassets.h"
#include "conversationcapture.h"
#include "conversationsyncengine.h"
#include "summaryfeedback.h"
#include "volumecapacity.h"

#include <conversations/records/conversationrecord.h>

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vesko {
class Clock;

struct ConversationPrivateRequest {
    QUuid id;
    QString conversation;
    std::optional<QString> question; ///< absent: the request came from summarising
    bool operator==(const ConversationPrivateRequest &) const = default;
};
struct ConversationRoute {
    QString id;
    bool operator==(const ConversationRoute &) const = default;
};
struct ConversationNamedWave {
    QString record;
    int speaker = 0;
    QUuid id;
    bool operator==(const ConversationNamedWave &) const = default;
};
struct ConversationUndo {
    QUuid id;
    QString label;
    ConversationRecord record; ///< the whole record as it was before the edit
    /// The record as the edit saved it; an undo that would revert a newer change of the
    /// dialogue (a sync, another device) is refused. Absent: no such check.
    std::optional<ConversationRecord> saved = std::nullopt;
};
struct ConversationTrashed {
    QUuid id;
    QString record;
    bool operator==(const ConversationTrashed &) const = default;
};
struct ConversationSummaryPart {
    enum class Kind { section, overview, decisions, items };
    Kind kind = Kind::overview;
    int section = 0; ///< for `section` only
    bool operator==(const ConversationSummaryPart &) const = default;
};
struct ConversationPendingSummary {
    QString owner; ///< lower case
    QUuid conversation;
};

struct ConversationsModelOptions {
    Clock *clock = nullptr; ///< absent: the system clock
    /// Makes the owner's sync engine; absent: no sync.
    ConversationSyncFactory makeSync;
    /// The recognition engine and the speaker pack; the application sets them later.
    ConversationAssets assets;
    /// Computes a conversation's voice prints; absent: prints are never learned again.
    ConversationPrintRelearner voicePrints;
    /// Starts the capture of a conversation folder; absent: recordings cannot start.
    ConversationCaptureStarter startCapture;
    /// Processes a conversation folder; absent: processing fails.
    ConversationPipeline pipeline;
    /// Whether processing can split a recording by a given number of speakers (a diarizer is
    /// installed; also when the assets' speaker pack is). Without one a count gives the same split
    /// again, so none is taken.
    bool splitsBySpeakerCount = false;
    /// The free space of a folder's volume; absent: statvfs.
    VolumeCapacityReader capacity;
    /// The (wrong, right) word pair that an edited wording suggests for the dictionary;
    /// absent: no suggestions.
    std::function<std::optional<std::pair<QString, QString>>(const QString &before, const QString &after)> dictionarySuggestion;
    /// Where summary ratings go as product insights; absent: nowhere.
    std::shared_ptr<SummaryFeedbackRecorder> insights;
};

/// What the conversations model says to the person, and the limits it keeps.
struct ConversationsModelTexts {
    static QString interruptedBySignOutMessage() { return QStringLiteral("Обработка прервана при выходе из аккаунта"); }
    static QString directoryUnreadableMessage()
    {
        return QStringLiteral("Не удалось открыть людей и папки. Изменения в них не сохранятся, пока Vesko не перезапустится");
    }
    static QString recordsUnreadableMessage() { return QStringLiteral("Не удалось открыть сохранённые разговоры"); }
    static QString saveFailedMessage() { return QStringLiteral("Не удалось сохранить разговор. Проверь свободное место"); }
    static QString deleteFailedMessage() { return QStringLiteral("Не удалось удалить разговор"); }
    static QString directorySaveFailedMessage() { return QStringLiteral("Не удалось сохранить людей и папки"); }
    static QString startFailedTitle() { return QStringLiteral("Не получилось начать запись"); }
    static QString assetsMissingMessage() { return QStringLiteral("Сначала подготовь пакет разговоров"); }
    static QString preparingStatus() { return QStringLiteral("Подготавливаем запись"); }
    /// Seconds a start may take before it is given up rather than begin late.
    static constexpr double startBound = 8;
    static QString slowPreparationMessage() { return QStringLiteral("Vesko не успел подготовить запись. Попробуй ещё раз."); }
    static QString slowLibraryMessage()
    {
        return QStringLiteral("Папка разговоров не ответила вовремя, запись не началась. Попробуй ещё раз чуть позже.");
    }
    static QString slowMicrophoneMessage()
    {
        return QStringLiteral("Микрофон не ответил вовремя, запись не началась. Проверь звук и попробуй ещё раз.");
    }
    static QString lowSpaceToStartMessage() { return QStringLiteral("Для записи нужно не менее 300 МБ свободного места"); }
    static QString deviceStoppedNotice()
    {
        return QStringLiteral("Аудиоустройство остановило запись. Сохранена доступная часть разговора");
    }
    static QString capReachedNotice()
    {
        return QStringLiteral("Достигнут предел записи — ") + QStringLiteral("2 часа") + QStringLiteral(". Сохранено всё, что записано");
    }
    static QString diskAlmostFullNotice()
    {
        return QStringLiteral("На ") + QStringLiteral("компьютере") + QStringLiteral(" заканчивается место. Сохранена записанная часть разговора");
    }
    static QString refiningStatus() { return QStringLiteral("Уточняем диалог"); }
    static QString silentDiscardNotice() { return QStringLiteral("Разговор не сохранён: в записи не нашлось речи"); }
    static constexpr qint64 startSpaceMinimum = 300'000'000;
    static constexpr qint64 recordingSpaceMinimum = 150'000'000;
    static constexpr double recordingCap = 7200;
    static QString relearnedKeyPrefix() { return QStringLiteral("Vesko.conversationPrintsRelearned.v1."); }
    static QString backlogKeyPrefix() { return QStringLiteral("vesko.conversations.deviceOnlyBacklog."); }
    static QString summaryRetryMessage() { return QStringLiteral("Попробуй ещё раз чуть позже"); }
    static QString summaryConflictMessage()
    {
        return QStringLiteral("Итоги изменились во время обновления. Твои правки сохранены");
    }
    static constexpr int titleLimit = 120;
    static QString summaryConsentKeyPrefix() { return QStringLiteral("vesko.conversations.summaryConsent."); }
    static QString questionFailedMessage() { return QStringLiteral("Не удалось ответить на вопрос. Попробуй позже"); }
    static constexpr int questionLimit = 500;
    static QString staleEditTitle() { return QStringLiteral("Правка не сохранена"); }
    static QString staleSummaryLineMessage()
    {
        return QStringLiteral("Пока шла правка, этот пункт итогов изменился: например, итоги обновились на другом "
                              "устройстве. Проверь пункт и измени его ещё раз.");
    }
    static QStringList summaryFeedbackReasons()
    {
        return {QStringLiteral("inaccurate"), QStringLiteral("general"), QStringLiteral("missing")};
    }
    static QString staleUndoMessage()
    {
        return QStringLiteral("Пока шла правка, диалог изменился: например, его исправили на другом устройстве. "
                              "Проверь реплику и измени её ещё раз.");
    }
    static QString staleTurnsMessage()
    {
        return QStringLiteral("Пока шла правка, реплики изменились: например, диалог исправили на другом устройстве. "
                              "Проверь реплики и перенеси их ещё раз.");
    }
    static constexpr int personNameLimit = 80;
    static constexpr int folderNameLimit = 60;
    static constexpr int folderNoteLimit = 160;
    static QString preparingAssetsStatus() { return QStringLiteral("Подготавливаем пакет разговоров"); }
    static QString assetsPreparedStatus() { return QStringLiteral("Разговоры готовы к записи"); }
    static QString assetsFailedTitle() { return QStringLiteral("Пакет разговоров не загрузился"); }
    static QString wiFiNeededMessage()
    {
        // A metered connection, not the lack of Wi-Fi, holds the download back on a computer.
        return QStringLiteral("Подключись к сети без лимита трафика и нажми «Повторить»: загрузка продолжится с того же места.");
    }
    static QString readingFileStatus() { return QStringLiteral("Читаем файл"); }
    static QString importFailedTitle() { return QStringLiteral("Не получилось открыть файл"); }
    static QString reprocessAssetsMissingMessage() { return QStringLiteral("Подготовь пакет разговоров для повторной обработки"); }
    static QString reprocessingStatus() { return QStringLiteral("Подготавливаем сохранённую запись"); }
    static constexpr int callTextLimit = 300;
};

} // namespace vesko
