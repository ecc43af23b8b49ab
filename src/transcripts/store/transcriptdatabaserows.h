/*
 * Supplies the SQL fragments, limits and thread hop that the transcript database's operations
 * build on. The column macros are spliced into statement text as literals, while perform() hands a
 * callable to the store's executor and gives its result back as a task.
 */
#pragma once
// The pieces that the files of the transcript database share: the row columns and their
// readers, the constants, and the way work reaches the store's thread. Only for those files.
#include "transcriptdatabase.h"

#include "serialexecutor.h"
#include "sqlite.h"

#include <string>
#include <vector>

namespace vesko {

namespace transcriptrows {

using sqlite::Statement;
using Tx = sqlite::Transaction;

inline constexpr const char *schemaVersion = "1.0.0";
inline constexpr qint64 searchPageSize = 100;
inline constexpr qint64 searchSliceMs = 4;
// Thirty days: 2,592,000 s times 1000 is 2,592,000,000 ms, past the 32-bit range, hence the LL.
inline constexpr qint64 trashLifetimeMs = 2592000LL * 1000;

#define TCOLS                                                                                                      \
    "rowid, id, createdAt, updatedAt, language, mode, provider, model, postprocessModel, latencyMs, rawText, "     \
    "cleanText, status, wordCount, audioDurationMs, savedTimeSeconds, source, recordingTimezone, pendingUpload, "  \
    "statsReported, pendingDeletion, permanentDeletion, pendingAudioRemoval, deviceOnly, archivedAt, "              \
    "pendingArchiveChange"
// Carries no parentheses of its own: more terms can follow with AND, but an OR beside it would
// need them. A NULL status fails the test too.
#define VISIBLE "status <> 'deleted' AND archivedAt IS NULL"
#define SCOLS "rowid, id, transcriptId, style, text, createdAt, modelName, inferenceMs"
#define UCOLS "rowid, id, createdAt, language, wordCount, audioDurationMs, recordingTimezone"

LocalTranscript readTranscript(const Statement &st);
LocalStylization readStylization(const Statement &st);
void bindTranscript(Statement &st, const LocalTranscript &r);
std::string jsonArray(const std::vector<QString> &values);
qint64 saturatingAdd(qint64 a, qint64 b);
TranscriptStoreError fileError(const QString &what, int error);

} // namespace transcriptrows

// The callable is a by-value parameter, so it lives in the coroutine frame until it is moved to
// the executor.
template<typename F>
auto TranscriptDatabase::perform(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>)
        co_await m_executor->run(std::move(work));
    else
        co_return co_await m_executor->run(std::move(work));
}

} // namespace vesko
