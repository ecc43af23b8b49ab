/*
 * Works out what the summary part of the page shows from the current record, the engine's summary
 * jobs and the questions being asked. The shares, chips, marks, questions and lines are built by
 * refresh(), refreshRecord() and setLines() and stored; the other values are computed whenever
 * they are read. The page brings the stored lists up to date first and then calls announce(),
 * which compares and signals. The record and the engine are fetched anew in each method, since
 * either may be absent.
 */
#include "conversationsummarymodel.h"

#include "conversationdetail.h"

#include <conversations/motion/conversationcontent.h>
#include <conversations/records/conversationdisplay.h>
#include <conversations/records/conversationtexts.h>
#include <conversations/records/textrules.h>
#include <conversations/views/workspacehelpers.h>

#include <QSet>

namespace vesko {

namespace {

const QString kOfferNote = QStringLiteral("Текст обработает AI-провайдер через сервер Vesko. Аудио останется на устройстве записи.");
// Starts with a space because it is appended directly to kOfferNote.
const QString kOfferAutomatic = QStringLiteral(" Новые разговоры будут получать итоги сами — это выключается в настройках разговоров.");
const QString kUnnamedChip = QStringLiteral("Кто это?");

// Keeps the stored list when the new one has equal contents, so a rebuild that changes nothing
// leaves the member untouched.
void update(QVariantList &member, QVariantList value)
{
    if (member != value)
        member = std::move(value);
}

} // namespace

// --- the line list -------------------------------------------------------------------------

QVariant SummaryLineList::rowData(int index, int role) const
{
    // The index is not checked here; the caller must pass one within count().
    const Row &row = m_rows[index];
    switch (role) {
    case KindRole:
        return row.kind;
    case KeyRole:
        return row.key;
    case TextRole:
        return row.text;
    case DoneRole:
        return row.done;
    case RemovableRole:
        return row.removable;
    case RevealRole:
        return row.reveal;
    case PositionRole:
        return row.position;
    case NamesRole:
        return row.names;
    default:
        return {};
    }
}

QHash<int, QByteArray> SummaryLineList::roleNames() const
{
    // Delegates read the rows by these names. A new role needs an entry here and a case in
    // rowData(), or QML cannot get at it.
    return {{KindRole, "kind"},       {KeyRole, "key"},         {TextRole, "text"},         {DoneRole, "done"},
            {RemovableRole, "removable"}, {RevealRole, "reveal"}, {PositionRole, "position"}, {NamesRole, "names"}};
}

// --- the summary ---------------------------------------------------------------------------

ConversationSummaryModel::ConversationSummaryModel(const ConversationDetail &page, QObject *parent)
    : QObject(parent)
    , m_page(page)
{
}

// The shares stand apart from refreshRecord() because they also depend on the engine's naming
// wave. A change of the record itself, such as a new speaker name, needs both calls.
void ConversationSummaryModel::refresh() { update(m_shares, speakerShareList()); }

void ConversationSummaryModel::refreshRecord()
{
    update(m_chips, speakerChipList());
    update(m_marks, markList());
    update(m_questions, questionList());
}

void ConversationSummaryModel::setLines(QList<SummaryLineList::Row> rows, int ratingReveal)
{
    // The rows and this step belong to the same build of the page, so they are replaced together.
    m_ratingReveal = ratingReveal;
    m_lines.setRows(std::move(rows));
}

bool ConversationSummaryModel::hasSummary() const
{
    const ConversationRecord *record = m_page.current();
    return record && record->summary.has_value();
}

QVariantList ConversationSummaryModel::speakerShareList() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    QVariantList list;
    if (!record)
        return list;
    const auto shares = conversationSpeakerShares(*record);
    std::vector<double> fractions;
    for (const ConversationSpeakerShare &share : shares)
        fractions.push_back(share.share);
    // The percents are worked out from all the fractions at once and read back by index below, so
    // they must stay in the order of the shares.
    const std::vector<int> percents = motion::sharePercents(fractions);
    // A wave counts only when both its record and its speaker match. Speaker numbers repeat
    // between conversations, so without the record check naming speaker 1 elsewhere would pop
    // speaker 1 here.
    const auto wave = engine ? engine->namedWave() : std::nullopt;
    for (int i = 0; i < shares.size(); ++i) {
        const int speaker = shares[i].speaker;
        const bool named = record->speakerNames.count(speaker) > 0;
        // The segment of a voice just named pops once: a new id per naming.
        const bool pops = wave && wave->record == record->id && wave->speaker == speaker;
        // "pop" is empty for every segment but the one just named. A second naming of the same
        // voice brings another wave id, which makes the value change again.
        list.append(QVariantMap{{QStringLiteral("speaker"), speaker},
                                {QStringLiteral("pop"), pops ? wave->id.toString(QUuid::WithoutBraces) : QString()},
                                {QStringLiteral("percent"), percents[std::size_t(i)]},
                                {QStringLiteral("share"), shares[i].share},
                                {QStringLiteral("name"), record->speakerName(speaker)},
                                {QStringLiteral("named"), named},
                                {QStringLiteral("color"), conversationSpeakerColor(*record, speaker)}});
    }
    return list;
}

QVariantList ConversationSummaryModel::speakerChipList() const
{
    const ConversationRecord *record = m_page.current();
    QVariantList list;
    if (!record)
        return list;
    // Speakers who have a share are already shown there, so they are left out of the chips. With
    // speakers 0, 1 and 2 speaking and shares for 0 and 1, only 2 gets a chip.
    QSet<int> shared;
    for (const ConversationSpeakerShare &share : conversationSpeakerShares(*record))
        shared.insert(share.speaker);
    for (int speaker : record->speakingSpeakers()) {
        if (shared.contains(speaker))
            continue;
        const bool named = record->speakerNames.count(speaker) > 0;
        // A named speaker shows the name and offers to change it in the tooltip. An unnamed one
        // asks who it is, and the tooltip carries what speakerName() gives for the number.
        list.append(QVariantMap{{QStringLiteral("speaker"), speaker},
                                {QStringLiteral("named"), named},
                                {QStringLiteral("text"), named ? record->speakerName(speaker) : kUnnamedChip},
                                {QStringLiteral("help"), named ? QStringLiteral("Изменить") : record->speakerName(speaker)},
                                {QStringLiteral("color"), conversationSpeakerColor(*record, speaker)}});
    }
    return list;
}

bool ConversationSummaryModel::bannerShown() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    if (!record || !engine)
        return false;
    // Any run for this conversation shows the banner, but a failure does so only if a summary
    // already exists. A failed first run appears in the main block instead.
    return engine->summaryJobs().isRunning(record->id) || bannerFailed();
}

bool ConversationSummaryModel::bannerFailed() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    return record && engine && record->summary && engine->summaryJobs().failure(record->id).has_value();
}

bool ConversationSummaryModel::bannerFirst() const
{
    const ConversationRecord *record = m_page.current();
    // Does not check that a run is going, so it has meaning only while bannerShown() is true.
    // Without a summary the banner can only be there for a run, which is then the first.
    return record && !record->summary;
}

QDateTime ConversationSummaryModel::summaryStarted() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    const QDateTime started = record && engine ? engine->summaryJobs().startedAt(record->id) : QDateTime();
    // Falls back to the page's clock, so a reader that counts elapsed time does not start from an
    // invalid date.
    return started.isValid() ? started : m_page.now();
}

QString ConversationSummaryModel::bannerFailure() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // The same conditions as in bannerFailed(), so the failure of a first run gives no text here;
    // failureMessage() has it.
    if (!record || !engine || !record->summary)
        return {};
    return engine->summaryJobs().failure(record->id).value_or(QString());
}

QString ConversationSummaryModel::mainBlock() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    if (!record || !engine)
        return {};
    // The order of these checks decides which state wins. No turns comes before everything, even a
    // stored summary. A summary comes before the job states, so an update keeps the old text in
    // view while the banner reports on it. Running comes before failed: with no summary, a run
    // going and an earlier failure still recorded, the result is "running".
    if (record->turns.isEmpty())
        return QStringLiteral("noSpeech");
    if (record->summary)
        return QStringLiteral("summary");
    if (engine->summaryJobs().isRunning(record->id))
        return QStringLiteral("running");
    if (engine->summaryJobs().failure(record->id).has_value())
        return QStringLiteral("failed");
    return QStringLiteral("offer");
}

QString ConversationSummaryModel::failureMessage() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // Unlike bannerFailure(), this gives the text whether or not a summary exists.
    return record && engine ? engine->summaryJobs().failure(record->id).value_or(QString()) : QString();
}

QString ConversationSummaryModel::offerNote() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    if (!record || !engine)
        return kOfferNote;
    // The promise of automatic summaries is left out in private mode and for a conversation kept
    // on the device. The condition groups as (private or device only), then the choice of text.
    return engine->isPrivateMode() || record->deviceOnly ? kOfferNote : kOfferNote + kOfferAutomatic;
}

bool ConversationSummaryModel::refreshing() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // The counterpart of bannerFirst(): a run that replaces an existing summary.
    return record && record->summary && engine && engine->summaryJobs().isRunning(record->id);
}

bool ConversationSummaryModel::fresh() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    if (!record || !record->summary || !engine || engine->summaryJobs().isRunning(record->id))
        return false;
    const QDateTime created = record->summary->created;
    // The limit is exclusive: at 12 seconds a summary 11999 ms old is fresh and one 12000 ms old
    // is not. The value turns false through time alone, so the page has to announce again once the
    // limit has passed. A creation time ahead of the clock gives a negative difference and counts
    // as fresh.
    return created.isValid() && created.msecsTo(m_page.now()) < qint64(ConversationDetail::freshSeconds * 1000);
}

bool ConversationSummaryModel::allDone() const
{
    const ConversationRecord *record = m_page.current();
    if (!record || !record->summary)
        return false;
    const ConversationSummary &summary = *record->summary;
    // A summary without next steps is not "all done", although the loop below would find nothing
    // open in it.
    if (summary.items.isEmpty() || summary.done.isEmpty())
        return false;
    // "done" holds indexes into "items". Each index is looked up instead of comparing the sizes,
    // so an index beyond the items cannot stand in for an open one. With three items and 0 and 2
    // done, the check stops at 1 and returns false.
    for (int i = 0; i < summary.items.size(); ++i) {
        if (!summary.done.contains(i))
            return false;
    }
    return true;
}

bool ConversationSummaryModel::refreshBannerShown() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // While a run is going the offer to update is withdrawn, since that run is already making a
    // new summary.
    if (!record || !record->summary || !engine || engine->summaryJobs().isRunning(record->id))
        return false;
    return record->summaryOutdated || record->summaryHasMyItems();
}

QString ConversationSummaryModel::refreshLabel() const
{
    const ConversationRecord *record = m_page.current();
    // When the summary is both outdated and has such items, this label wins, because only the
    // items are looked at here.
    return record && record->summaryHasMyItems() ? QStringLiteral("Уточнить исполнителей и обновить итоги")
                                                      : QStringLiteral("Обновить итоги по исправленному диалогу");
}

QString ConversationSummaryModel::ratingPrompt() const
{
    const ConversationRecord *record = m_page.current();
    // Three states: not rated, liked and disliked. The test below asks whether there is a rating
    // at all, and only then is its value read, so a dislike is not mistaken for a missing rating.
    const auto liked = record && record->summary ? record->summary->liked : std::nullopt;
    if (!liked)
        return QStringLiteral("Итоги полезны?");
    return *liked ? QStringLiteral("Спасибо за оценку") : QStringLiteral("Жаль, учтём");
}

QVariant ConversationSummaryModel::likedValue() const
{
    const ConversationRecord *record = m_page.current();
    // An unrated summary gives an invalid QVariant, which QML sees as undefined and can tell apart
    // from false.
    if (!record || !record->summary || !record->summary->liked)
        return {};
    return *record->summary->liked;
}

QString ConversationSummaryModel::feedbackReasonText() const
{
    const ConversationRecord *record = m_page.current();
    return record && record->summary ? record->summary->feedbackReason.value_or(QString()) : QString();
}

QVariantList ConversationSummaryModel::markList() const
{
    const ConversationRecord *record = m_page.current();
    QVariantList list;
    if (!record)
        return list;
    for (int i = 0; i < record->marks.size(); ++i) {
        const double moment = record->marks[i];
        // "index" is the mark's place in the record, which keeps two marks at the same moment
        // apart. Removing a mark shifts the later ones, so the list has to be rebuilt before an
        // index is used again.
        list.append(QVariantMap{{QStringLiteral("moment"), moment},
                                {QStringLiteral("text"), ConversationDetail::markChipText(*record, moment)},
                                {QStringLiteral("index"), i}});
    }
    return list;
}

bool ConversationSummaryModel::questionsShown() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // A first question that is still waiting for its answer already opens this part, before the
    // record holds any question.
    return record && engine && (!record->questions.isEmpty() || engine->asking().contains(record->id));
}

QString ConversationSummaryModel::pendingQuestion() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // Empty when nothing is being asked about this conversation, as value() then returns a default
    // string.
    return record && engine ? engine->asking().value(record->id) : QString();
}

QVariantList ConversationSummaryModel::questionList() const
{
    const ConversationRecord *record = m_page.current();
    QVariantList list;
    if (!record)
        return list;
    // Walks backwards, so the question stored last is shown first.
    for (auto it = record->questions.crbegin(); it != record->questions.crend(); ++it) {
        QVariantList moments;
        for (double moment : it->moments)
            moments.append(QVariantMap{{QStringLiteral("moment"), moment}, {QStringLiteral("text"), ConversationDetail::momentChipText(*record, moment)}});
        // Only an explicit "no" replaces the answer with the fixed text and sets "notFound"; any
        // other state passes the stored answer on. An unset "outdated" counts as false.
        list.append(QVariantMap{{QStringLiteral("id"), it->id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("question"), it->question},
                                {QStringLiteral("answer"), it->found == ConversationQuestion::Found::no ? QStringLiteral("Не нашёл в разговоре") : it->answer},
                                {QStringLiteral("notFound"), it->found == ConversationQuestion::Found::no},
                                {QStringLiteral("outdated"), it->outdated.value_or(false)},
                                {QStringLiteral("moments"), moments}});
    }
    return list;
}

bool ConversationSummaryModel::suggestionsShown() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // The exact opposite of questionsShown() while there are a record and an engine, so the
    // suggestions give way as soon as the first question is sent.
    return record && engine && record->questions.isEmpty() && !engine->asking().contains(record->id);
}

bool ConversationSummaryModel::sendEnabled() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // A question made only of spaces and tabs cannot be sent, nor can a second one while this
    // conversation still waits for an answer. The text lives in the page, so typing has to lead to
    // announce() for the button to follow.
    return record && engine && !textrules::trimmedSpacesAndTabs(m_page.question()).isEmpty() && !engine->asking().contains(record->id);
}

bool ConversationSummaryModel::privateShown() const
{
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    // The engine's request names its conversation; one raised for another conversation stays
    // hidden here.
    return record && engine && engine->privateRequest() && engine->privateRequest()->conversation == record->id;
}

QString ConversationSummaryModel::privateNotice() const
{
    const ConversationsModel *engine = m_page.engine();
    // privateShown() is true only with an engine and a request present, and the line below relies
    // on that when it dereferences both. Keep those checks there if that method changes.
    if (!privateShown())
        return {};
    // The wording depends on whether the request carries a question and on whether private mode is
    // on at this moment, so a switch of the mode can change the notice while the request stays the
    // same.
    return conversationPrivateModeNotice(engine->privateRequest()->question.has_value(), engine->isPrivateMode());
}

} // namespace vesko

#include "moc_conversationsummarymodel.cpp"
