#include "modelviews.h"

#include "typedsettings.h"

#include <service/servicecontext.h>

#include <shared/recordcoding.h>

#include <QMetaType>

namespace vesko::app::live {

namespace {

nlohmann::json jsonValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    default:
        return nullptr;
    }
}

QCoro::Task<int> sendReport(::vesko::VeskoAPIClient client, QString baseURL, QString token, QUuid id, QString kind, QByteArray payload)
{
    const int status = co_await client.uploadCrashReportStatus(baseURL, token, id, kind, payload);
    co_return status;
}

} // namespace

void AnalyticsClientView::track(const QString &event, const QVariantMap &properties)
{
    AnalyticsProperties values;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        values.emplace(it.key(), jsonValue(it.value()));
    m_client->track(event, values);
}

CrashReportsView::CrashReportsView(std::shared_ptr<ServiceContext> context, const TypedSettings &defaults, Clock &clock,
                                   std::optional<QString> directory)
    : m_context(std::move(context))
    , m_clock(clock)
    , m_directory(std::move(directory))
    , m_pass(m_files, defaults)
{
}

bool CrashReportsView::shouldScheduleRun(const QDateTime &now)
{
    // A clock set back answers false as well.
    if (m_lastScheduledRun && m_lastScheduledRun->msecsTo(now) < 600 * 1000)
        return false;
    m_lastScheduledRun = now;
    return true;
}

QCoro::Task<> CrashReportsView::uploadPendingReports(const QString &baseURL, const QString &token)
{
    const ::vesko::VeskoAPIClient client = m_context->client(30, 30);
    CrashReportSending sender = [client, baseURL, token](QUuid id, QString kind, QByteArray payload) {
        return sendReport(client, baseURL, token, id, kind, payload);
    };
    const QDateTime now = m_clock.wallNow();
    co_await m_pass.run(m_directory, std::move(sender), now);
}

QCoro::Task<std::optional<notes::StoredNote>> TextJobsView::transcript(QString noteID)
{
    // Held for the read: an account switch meanwhile must not close it under us.
    const auto db = m_history ? m_history->sharedTranscriptDB() : nullptr;
    if (!db)
        throw CancelledError();
    const std::optional<SharedTranscriptSnapshot> row = co_await db->transcript(noteID);
    if (!row)
        co_return std::nullopt;
    notes::StoredNote note;
    note.status = row->status;
    note.deviceOnly = row->deviceOnly.value_or(false);
    for (const auto &version : row->stylizations.value_or(std::vector<SharedTranscriptStylization>{}))
        note.versionIDs.append(version.id);
    co_return note;
}

QCoro::Task<> TextJobsView::insertStylization(QString id, QString noteID, QString style, QString text)
{
    const auto db = m_history ? m_history->sharedTranscriptDB() : nullptr;
    if (!db)
        throw CancelledError();
    co_await db->addStylization(id, noteID, style, text);
}

QCoro::Task<QString> StylizationView::requestStylization(QString requestID, QString text, QString style,
                                                         std::optional<QString> customPrompt, QString provider, QString baseURL,
                                                         QString token)
{
    const auto chosenStyle = coding::enumFromRaw<SharedTextStyle>(style);
    if (!chosenStyle)
        throw std::invalid_argument("unknown text style");
    const std::optional<StylizationProvider> chosenProvider = coding::enumFromRaw<StylizationProvider>(provider);
    const QString result = co_await m_stylization.stylize(text, *chosenStyle, customPrompt, baseURL, token, requestID, chosenProvider);
    co_return result;
}

} // namespace vesko::app::live
