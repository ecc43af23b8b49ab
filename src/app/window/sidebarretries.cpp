/*
 * Turns the app model's pending retry drafts into the rows, texts and actions of a popover. Counts
 * and enabled states are read from the app model on demand, while the rows are a snapshot that
 * load() takes, so the two can differ while the popover stays open. A click loads first and shows
 * afterwards; both retry actions close the popover and start a coroutine that nothing here awaits.
 */
#include "sidebarretries.h"

#include <dictation/flow/flowservices.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace vesko::app {

SidebarRetriesModel::SidebarRetriesModel(AppModel &model, QObject *parent)
    : ListModel(parent)
    , m_model(model)
{
    // Titles, counts and enabled flags are computed from the app model and not stored, so these
    // signals are what makes QML read them again.
    connect(&model, &AppModel::pendingRetriesChanged, this, &SidebarRetriesModel::stateChanged);
    connect(&model, &AppModel::isRecordingChanged, this, &SidebarRetriesModel::stateChanged);
    connect(&model, &AppModel::isTranscribingChanged, this, &SidebarRetriesModel::stateChanged);
}

QString SidebarRetriesModel::title() const
{
    return m_model.retryBatchInProgress() ? QStringLiteral("Обрабатываем записи") : QStringLiteral("Ожидают обработки");
}

QString SidebarRetriesModel::retryAllTitle() const
{
    return m_model.retryBatchInProgress() ? QStringLiteral("Обработка…") : QStringLiteral("Обработать все");
}

void SidebarRetriesModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

// The failure is tested first because a failed load also leaves the rows empty and would otherwise
// read as "nothing waiting".
QString SidebarRetriesModel::statusText() const
{
    if (m_loadFailed)
        return QStringLiteral("Не удалось загрузить список.");
    if (m_rows.empty())
        return QStringLiteral("Нет записей для повтора.");
    return {};
}

// 7 rows give 294; 8 would give 336 and are held at 300.
int SidebarRetriesModel::listHeightFor(int rows) { return std::min(rows * 42, 300); }

QString SidebarRetriesModel::durationText(qint64 milliseconds)
{
    // The division drops the fraction: 65 900 ms is 65 s and reads "1:05". There is no hours part,
    // so an hour reads "60:00".
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

SidebarRetriesModel::Row SidebarRetriesModel::rowFor(const flow::RetryDraft &draft)
{
    // The store's record carries what the flow's draft leaves out: the recognised text and
    // whether a length was recorded at all.
    const QJsonObject stored = QJsonDocument::fromJson(draft.stored).object();
    Row row;
    row.requestID = draft.requestID;
    row.title = QStringLiteral("Диктовка");
    // The cleaned text wins over the raw one; without a transcript object the generic title stays.
    const QJsonValue transcript = stored.value(QStringLiteral("recognizedTranscript"));
    if (transcript.isObject()) {
        const QString clean = transcript[QStringLiteral("cleanText")].toString();
        row.title = clean.isEmpty() ? transcript[QStringLiteral("rawText")].toString() : clean;
    }
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    row.detail = russian.toString(draft.createdAt.toLocalTime(), QStringLiteral("d MMM, H:mm"));
    const QJsonValue duration = stored.value(QStringLiteral("durationMs"));
    // An unreadable record falls back to the draft's own length. A readable one without a numeric
    // durationMs shows no length at all, rather than a made-up 0:00.
    if (stored.isEmpty() || duration.isDouble())
        row.detail += QStringLiteral(" · ") + durationText(stored.isEmpty() ? draft.durationMs : duration.toInteger());
    row.byItself = draft.macAutomaticRetryPending.value_or(false);
    return row;
}

QString SidebarRetriesModel::whyFor(const std::vector<Row> &rows)
{
    const auto byItself = std::count_if(rows.begin(), rows.end(), [](const Row &r) { return r.byItself; });
    // Must precede the comparison below: with no rows 0 equals 0, and the text would promise that
    // everything goes by itself.
    if (rows.empty())
        return {};
    if (byItself == qsizetype(rows.size()))
        return QStringLiteral("Обработаются сами, как только вернётся связь или освободится модель.");
    if (byItself == 0)
        return QStringLiteral("Сами они не обработаются: сбой был не из-за связи и не из-за занятой модели. Обработай их здесь.");
    return QStringLiteral("Сами обработаются %1 из %2, как только вернётся связь или освободится модель. Остальные ждут, пока ты их обработаешь.")
        .arg(byItself)
        .arg(rows.size());
}

void SidebarRetriesModel::click()
{
    if (m_shown) {
        setShown(false);
        return;
    }
    load();
    QPointer<SidebarRetriesModel> self(this);
    // Shown on the next pass of the event loop, once the click has been handled and the fresh rows
    // are in place. A second click before that loads again, and the later setShown(true) changes
    // nothing.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->setShown(true);
    });
}

void SidebarRetriesModel::load()
{
    std::vector<Row> rows;
    bool failed = false;
    const auto owner = m_model.currentOwnerID();
    if (!owner) {
        failed = true;
    } else {
        try {
            for (const flow::RetryDraft &draft : m_model.pendingRetryDrafts(*owner))
                rows.push_back(rowFor(draft));
        } catch (...) {
            // A draft that throws halfway discards the rows already built, so a partial list is
            // never shown as complete.
            rows.clear();
            failed = true;
        }
    }
    // Rows and failure flag change together inside the rebuild; listChanged follows, so its
    // readers see both new values.
    rebuildRows([&] {
        m_rows = std::move(rows);
        m_loadFailed = failed;
    });
    Q_EMIT listChanged();
}

void SidebarRetriesModel::retry(int row)
{
    if (row < 0 || row >= int(m_rows.size()) || !rowsEnabled())
        return;
    setShown(false);
    // The lambda captures nothing: its arguments are copied into the coroutine's frame, which
    // outlives the lambda object. The id is a copy too, so a later load() may replace m_rows while
    // the retry is still running.
    [](QPointer<AppModel> model, std::optional<QString> requestID) -> QCoro::Task<> {
        if (model)
            co_await model->retryDraft(requestID, false);
    }(QPointer<AppModel>(&m_model), std::optional<QString>(m_rows[size_t(row)].requestID));
}

void SidebarRetriesModel::retryAll()
{
    if (!retryAllEnabled())
        return;
    setShown(false);
    [](QPointer<AppModel> model) -> QCoro::Task<> {
        if (model)
            co_await model->retryPendingRecordings();
    }(QPointer<AppModel>(&m_model));
}

QVariant SidebarRetriesModel::rowData(int index, int role) const
{
    // The index is used as it comes and must lie within m_rows.
    const Row &row = m_rows[size_t(index)];
    switch (role) {
    case RequestIDRole:
        return row.requestID;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case DetailRole:
        return row.detail;
    }
    return {};
}

QHash<int, QByteArray> SidebarRetriesModel::roleNames() const
{
    return {{RequestIDRole, "requestID"}, {TitleRole, "title"}, {DetailRole, "detail"}};
}

} // namespace vesko::app

#include "moc_sidebarretries.cpp"
