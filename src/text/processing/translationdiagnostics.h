#pragma once
// @brief The trace of the latest translation request of each account: the attempts of one
// request identifier, newest last, at most 16, in
//     <Application Support>/Vesko/TranslationDiagnostics/<owner in lower case>/latest.json
//     {"requestID":"...","attempts":[{"stage":...,"provider":...}, ...]}
// (folder 0700, file 0600). A new request identifier starts the file afresh; a file that does
// not read as a trace is replaced. Only this writer reads it back.
//
// record() validates both identifiers and queues the write on one serial executor for the
// process; no error ever reaches the caller.

#include "translationrecords.h"

#include <QString>

#include <optional>

namespace vesko {

namespace TranslationDiagnostics {

inline constexpr int maximumAttempts = 16;

struct Trace {
    QString requestID;
    std::vector<TranslationAttempt> attempts;
    VESKO_CODED_RECORD(Trace)
};

/// Queues the attempt; returns at once. Identifiers that are not UUIDs record nothing.
void record(const TranslationAttempt &attempt, const QString &requestID, const QString &ownerID,
            const std::optional<QString> &baseFolder = std::nullopt);
/// The queued body, run synchronously.
void write(const TranslationAttempt &attempt, const QString &requestID, const QString &ownerID,
           const std::optional<QString> &baseFolder = std::nullopt);
/// Blocks until every queued write has run (tests, shutdown).
void drain();
/// The trace file of an owner below a base folder (Application Support when none is given).
QString traceFile(const QString &ownerID, const std::optional<QString> &baseFolder = std::nullopt);

} // namespace TranslationDiagnostics

} // namespace vesko
