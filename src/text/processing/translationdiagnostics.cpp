/*
 * Keeps a JSON trace of translation attempts per owner by reading the stored file, adding one
 * attempt and writing the whole file back. record posts that work to the executor that drain waits
 * on. write takes no lock of its own, so it is the single queue that keeps two attempts from
 * overwriting each other; call drain before running write directly.
 */
#include "translationdiagnostics.h"

#include <shared/recordcoding.h>
#include <support/serialexecutor.h>
#include <support/identifiers.h>
#include <support/jsoncoding.h>
#include <support/paths.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>

namespace vesko::TranslationDiagnostics {

Trace Trace::decode(const coding::ObjectReader &in)
{
    return {in.required<QString>("requestID"), in.required<std::vector<TranslationAttempt>>("attempts")};
}

void Trace::encode(coding::ObjectWriter &out) const
{
    out.put("requestID", requestID);
    out.put("attempts", attempts);
}

namespace {
SerialExecutor &queue()
{
    static SerialExecutor executor(QStringLiteral("com.orvantelisoft.vesko.mac.translation-diagnostics"));
    return executor;
}

QString folderFor(const QString &ownerID, const std::optional<QString> &baseFolder)
{
    const QString base = baseFolder ? *baseFolder : paths::applicationSupport();
    if (base.isEmpty())
        return {};
    // Lower-casing gives two spellings of one UUID the same folder. An empty base yields an empty
    // path, which write takes as nothing to do.
    return QDir(base).filePath(QStringLiteral("Vesko/TranslationDiagnostics/") + ownerID.toLower());
}
} // namespace

QString traceFile(const QString &ownerID, const std::optional<QString> &baseFolder)
{
    const QString folder = folderFor(ownerID, baseFolder);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("latest.json"));
}

void record(const TranslationAttempt &attempt, const QString &requestID, const QString &ownerID,
            const std::optional<QString> &baseFolder)
{
    if (!parseUuid(requestID) || !parseUuid(ownerID))
        return;
    // Everything is captured by value, since the caller's references may be gone when the task
    // runs.
    queue().post([attempt, requestID, ownerID, baseFolder] { write(attempt, requestID, ownerID, baseFolder); });
}

void write(const TranslationAttempt &attempt, const QString &requestID, const QString &ownerID,
           const std::optional<QString> &baseFolder)
{
    const QString file = traceFile(ownerID, baseFolder);
    if (file.isEmpty() || !paths::ensurePrivateDir(QFileInfo(file).path()))
        return;

    // The fresh trace stays in use unless the stored one carries exactly this identifier; the
    // comparison is case-sensitive.
    Trace trace{requestID, {}};
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        try {
            Trace stored = coding::decodeBytes<Trace>(in.readAll(), coding::KeyStyle::plain);
            if (stored.requestID == requestID)
                trace = std::move(stored);
        } catch (const std::exception &) {
            // not a trace: start afresh
        }
    }
    trace.attempts.push_back(attempt);
    // With 17 attempts the first is erased and the newest 16 stay; a longer stored list is cut to
    // 16 as well.
    if (trace.attempts.size() > std::size_t(maximumAttempts))
        trace.attempts.erase(trace.attempts.begin(), trace.attempts.end() - maximumAttempts);
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(coding::encodeText(trace, coding::KeyStyle::plain, {false, false, true}));
    } catch (const std::exception &) {
        // Leaving here keeps the previous file as it was, because nothing has been written yet.
        return;
    }
    if (!paths::writeFileAtomically(file, bytes))
        return;
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void drain()
{
    queue().drain();
}

} // namespace vesko::TranslationDiagnostics
