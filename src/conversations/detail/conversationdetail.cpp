/*
 * Drives the page of one conversation: it finds the record in the engine's list, derives the
 * summary rows, turns, header and audio from it, and passes the user's actions back to the engine
 * by record id. A change of engine, record or visibility goes through refresh(), which rebuilds
 * what depends on the record and ends in publish(). Pure view state, such as open menus and
 * drafts, calls publish() alone. Summary edits start from m_lineValues, which ties the key of a
 * shown line to its stored text, so that list must be rebuilt whenever the record changes.
 */
#include "conversationdetail.h"

#include <conversations/motion/conversationcontent.h>
#include <conversations/records/conversationdisplay.h>
#include <conversations/records/conversationtexts.h>
#include <conversations/records/textrules.h>
#include <conversations/views/favicons.h>
#include <conversations/views/workspacehelpers.h>
#include <shared/formatting.h>
#include <support/async.h>
#include <support/clock.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vesko {

namespace {

const QString kWaiting = QStringLiteral("Ждёт обработки");
const QString kFailedFallback = QStringLiteral("Аудио сохранено. Можно повторить обработку");

/// The process's "main window hidden" notice.
class DetailNotices : public QObject {
    Q_OBJECT
public:
    // One object for the whole process, created on first use. A static call can thus reach every
    // page that has connected to it, without a list of pages being kept.
    static DetailNotices &shared()
    {
        static DetailNotices notices;
        return notices;
    }
Q_SIGNALS:
    void mainWindowHidden();
};

QString partWord(const ConversationSummaryPart &part)
{
    using Kind = ConversationSummaryPart::Kind;
    switch (part.kind) {
    case Kind::overview:
        return QStringLiteral("overview");
    case Kind::decisions:
        return QStringLiteral("decisions");
    case Kind::items:
        return QStringLiteral("items");
    case Kind::section:
        break;
    }
    // The section's index keeps keys of different sections apart: point 0 of section 1 becomes
    // "section1-0", while its heading uses "section1-title".
    return QStringLiteral("section") + QString::number(part.section);
}

// An overview has no place of its own and would fall through to decisions, so addLine() calls this
// for the other kinds only.
ConversationSummary::LinePlace placeOf(const ConversationSummaryPart &part)
{
    using Kind = ConversationSummaryPart::Kind;
    if (part.kind == Kind::section)
        return ConversationSummary::LinePlace::section(part.section);
    if (part.kind == Kind::items)
        return ConversationSummary::LinePlace::items();
    return ConversationSummary::LinePlace::decisions();
}

QVariantList nameRanges(const ConversationRecord &record, const ConversationRecord::SummaryNameMatcher &names, const QString &text)
{
    QVariantList ranges;
    for (const ConversationRecord::SummaryNameMatch &match : names.matches(text)) {
        // Drops ranges that do not lie wholly inside the text. In a text of 10 characters, a match
        // at 8 with length 3 would end at 11 and is left out.
        if (match.location < 0 || match.length <= 0 || match.location + match.length > text.size())
            continue;
        ranges.append(QVariantMap{{QStringLiteral("location"), match.location},
                                  {QStringLiteral("length"), match.length},
                                  {QStringLiteral("color"), conversationSpeakerColor(record, match.speaker)}});
    }
    return ranges;
}

} // namespace

// --- shared texts ---------------------------------------------------------------------------

int conversationSpeakerColor(const ConversationRecord &record, int speaker)
{
    // The colour number is the speaker's place in speakerOrder. With the order 3, 1, speaker 1
    // gets 1 and speaker 3 gets 0. A speaker not listed uses its own number, and a negative one
    // gets 0.
    const qsizetype place = record.speakerOrder.indexOf(speaker);
    return int(place >= 0 ? place : qsizetype(std::max(speaker, 0)));
}

QList<ConversationSpeakerShare> conversationSpeakerShares(const ConversationRecord &record)
{
    std::map<int, double> talk;
    for (const ConversationTurn &turn : record.turns) {
        // Time counts only where a single speaker holds the turn and words were recognised; a
        // shared turn cannot be divided fairly. A turn that ends before it starts adds zero rather
        // than taking time away.
        if (turn.speakers.size() != 1 || turn.wordCount <= 0)
            continue;
        talk[turn.speakers.first()] += std::max(0.0, turn.end - turn.start);
    }
    const QList<int> speaking = record.speakingSpeakers();
    QList<ConversationSpeakerShare> shares;
    double total = 0;
    for (int speaker : speaking) {
        const auto found = talk.find(speaker);
        if (found == talk.end() || found->second <= 0)
            continue;
        shares.append({speaker, found->second});
        total += found->second;
    }
    // Shares compare people, so fewer than two speakers with talk time give an empty list. This
    // also keeps the division below away from a zero total. Talk times of 30 and 90 seconds become
    // 0.25 and 0.75, with the larger put first.
    if (shares.size() < 2 || !(total > 0))
        return {};
    for (ConversationSpeakerShare &share : shares)
        share.share /= total;
    // Stable, so speakers with equal shares keep the order of speakingSpeakers() and do not swap
    // between calls.
    std::stable_sort(shares.begin(), shares.end(), [](const auto &a, const auto &b) { return a.share > b.share; });
    return shares;
}

// --- construction --------------------------------------------------------------------------

ConversationDetail::ConversationDetail(QObject *parent)
    : ConversationDetail(Clock::system(), {}, parent)
{
}

ConversationDetail::ConversationDetail(Clock &clock, ConversationPlaybackFactory factory, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_player(std::make_unique<ConversationPlayer>(std::move(factory), &clock))
{
    // Playback does not alter the record, so announcing is enough and nothing is rebuilt.
    connect(m_player.get(), &ConversationPlayer::changed, this, &ConversationDetail::publish);
    connect(&DetailNotices::shared(), &DetailNotices::mainWindowHidden, this, [this] { m_player->pause(); });
    // The list fetches the site's icon; the header shows it as soon as it is there.
    connect(&Favicons::shared(), &Favicons::loaded, this, [this] {
        m_header.refreshIcon();
        publish();
    });
}

ConversationDetail::~ConversationDetail()
{
    if (m_freshTimer)
        m_clock.cancel(m_freshTimer);
}

QDateTime ConversationDetail::now() const { return m_clock.wallNow(); }

void ConversationDetail::setServices(ConversationDetailServices services) { ConversationDetail::services() = std::move(services); }

// One set of hooks for all pages, empty until setServices() fills it. Each hook may be unset, so
// callers here test it before calling and otherwise skip that step.
ConversationDetailServices &ConversationDetail::services()
{
    static ConversationDetailServices shared;
    return shared;
}

void ConversationDetail::announceMainWindowHidden() { Q_EMIT DetailNotices::shared().mainWindowHidden(); }

// --- static texts ----------------------------------------------------------------------------

QString ConversationDetail::metaText(const ConversationRecord &record, const QDateTime &now, const QTimeZone &zone)
{
    QStringList parts;
    const QDateTime local = record.created.toTimeZone(zone);
    parts << conversationDayText(record.created, now, zone) + QStringLiteral(", ")
            + russianLocale().toString(local.time(), QLocale::ShortFormat);
    // The length is shown until the record is ready; after that the reading time of the summary,
    // if there is one, is given instead. The word count appears in either state, but only when it
    // is above zero.
    if (record.duration > 0 && record.state != ConversationRecord::State::ready)
        parts << conversationDurationText(record.duration);
    qint64 words = 0;
    for (const ConversationTurn &turn : record.turns)
        words += turn.wordCount;
    if (words > 0)
        parts << QString::number(words) + QLatin1Char(' ') + russianPlural(words, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов"));
    if (record.summary && record.state == ConversationRecord::State::ready)
        parts << QString::number(record.summary->readingMinutes()) + QStringLiteral(" мин чтения");
    return parts.join(QStringLiteral(" · "));
}

QString ConversationDetail::speakerLabel(const ConversationRecord &record, const ConversationTurn &turn)
{
    return record.speakersTitle(turn.speakers);
}

QString ConversationDetail::markChipText(const ConversationRecord &record, double moment)
{
    const QString clock = conversationClockText(moment);
    const auto snippet = motion::conversationExcerpt(record, moment);
    return snippet ? *snippet + QStringLiteral(" · ") + clock : clock;
}

QString ConversationDetail::momentChipText(const ConversationRecord &record, double moment)
{
    const QString clock = conversationClockText(moment);
    for (const ConversationTurn &turn : record.turns) {
        // The comparison is exact on purpose of use: a moment gets a speaker only when it equals a
        // turn's start. A moment inside a turn, say 12.5 in a turn that starts at 12.0, shows the
        // clock alone.
        if (turn.start == moment)
            return clock + QStringLiteral(" · ") + record.speakersTitle(turn.speakers);
    }
    return clock;
}

// The stored id is preferred because it stays with the line when others are removed. Without one
// the key is built from the position, such as "decisions-2", and then names whichever line stands
// there after the next rebuild.
QString ConversationDetail::lineKey(const ConversationSummaryPart &part, int position, const std::optional<QString> &lineID)
{
    if (lineID)
        return *lineID;
    return partWord(part) + QLatin1Char('-') + QString::number(position);
}

// --- inputs --------------------------------------------------------------------------------

void ConversationDetail::setEngine(ConversationsModel *engine)
{
    if (!followEngine(engine, this, &ConversationDetail::refresh))
        return;
    refresh();
}

void ConversationDetail::setRecordID(const QString &id)
{
    if (m_recordID == id)
        return;
    m_recordID = id;
    m_recordAt = -1;
    // The new record counts as a new appearance, so refresh() applies pending open requests and
    // the search text to it once, even though the page itself stayed visible.
    m_appeared = false;
    m_lineIDs.clear();
    refresh();
}

void ConversationDetail::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    // A changed query moves the reader only inside a visible dialogue. In summary mode the text is
    // just stored, so typing does not pull the page away from the summary.
    if (m_mode == Mode::dialog && m_shown)
        applyOpenRequest();
    publish();
}

void ConversationDetail::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    m_appeared = false;
    refresh();
}

std::optional<ConversationRecord> ConversationDetail::record() const
{
    if (const ConversationRecord *found = current())
        return *found;
    return std::nullopt;
}

// Returns a pointer into the engine's own list, which a change of that list can invalidate. Use it
// at once and do not keep it across engine calls; record() gives a copy. The remembered index is
// only a shortcut: it is checked against the id before use, and a mismatch leads to a full search.
const ConversationRecord *ConversationDetail::current() const
{
    if (!m_engine || m_recordID.isEmpty())
        return nullptr;
    const QList<ConversationRecord> &all = m_engine->allRecords();
    if (m_recordAt >= 0 && m_recordAt < all.size() && all.at(m_recordAt).id == m_recordID)
        return &all.at(m_recordAt);
    // The first record with exactly this id, as the engine's record() finds it.
    const auto found = std::find_if(all.cbegin(), all.cend(), [this](const ConversationRecord &r) { return r.id == m_recordID; });
    m_recordAt = found == all.cend() ? -1 : qsizetype(found - all.cbegin());
    return found == all.cend() ? nullptr : &*found;
}

// --- following the model -------------------------------------------------------------------

void ConversationDetail::refresh()
{
    if (m_refreshing) {
        // Work done below can lead back here, for instance when an open request is cleared in the
        // engine. The inner call only leaves this flag, and the outer loop makes another pass, so
        // two rebuilds never interleave.
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        // The engine's list may have moved: look the record up from the start.
        m_recordAt = -1;
        // On appearance (the record may come after the page was shown), then whenever the
        // model asks for this record's summary.
        if (hasRecord() && m_shown && (!m_appeared || (m_engine && m_engine->detailSummaryID() == m_recordID))) {
            m_appeared = true;
            applyOpenRequest();
        }
        // Every change of a record's content bumps its revision: the same revision is the same
        // record, whose lines and lists stand (the engine announces other records' changes too).
        const ConversationRecord *record = current();
        std::optional<BuiltRecord> built;
        if (record)
            built = BuiltRecord{record->ownerID, record->id, record->revision, record->updatedAt, record->state};
        // Both sides are optional, so a record that disappears also counts as a change and empties
        // the rows that belonged to it.
        if (built != m_built) {
            m_built = built;
            const QStringList ids = record && record->summary ? record->summary->allLineIDs() : QStringList();
            if (ids != m_lineIDs) {
                m_lineIDs = ids;
                // Checked before the rows are rebuilt, and only when the set or order of ids
                // changed, so an edit of a vanished line is closed before the new rows are
                // announced.
                watchLineIDs(ids);
            }
            rebuildLines();
            m_summary.refreshRecord();
            m_turns.refresh();
        }
        updateAudio();
        const bool running = hasRecord() && m_engine && m_engine->summaryJobs().isRunning(m_recordID);
        // Fires on the step from idle to running only. Further refreshes during the same run find
        // m_lastRunning already true and stay silent.
        if (running && !m_lastRunning)
            Q_EMIT summaryRunStarted();
        m_lastRunning = running;
        scheduleFreshEnd();
    } while (m_refreshAgain);
    // m_refreshing is still true here, so any publish() reached from these two calls is swallowed
    // and the one at the end announces the finished state.
    m_header.refresh();
    m_summary.refresh();
    m_refreshing = false;
    publish();
}

void ConversationDetail::publish()
{
    if (m_refreshing)
        return; // the refresh announces once at its end
    m_announcer.announce();
    m_header.announce();
    m_summary.announce();
    m_turns.announce();
}

// Arranges one announcement for the moment the summary stops being fresh, since no model change
// marks that moment. Any earlier timer is cancelled first, so repeated refreshes leave at most one
// pending.
void ConversationDetail::scheduleFreshEnd()
{
    if (m_freshTimer) {
        m_clock.cancel(m_freshTimer);
        m_freshTimer = 0;
    }
    if (!m_summary.fresh())
        return;
    // Relies on fresh() being true only while the record has a summary to show; neither pointer is
    // tested here.
    const auto shown = current()->displaySummary();
    // What remains is the fresh period minus the summary's age: for a summary made 2 seconds ago,
    // 2000 ms less than the whole. If the time is already up, the floor of 1 ms still gives a
    // valid delay.
    const qint64 left = std::max<qint64>(1, qint64(freshSeconds * 1000) - shown->created.msecsTo(now()));
    m_freshTimer = m_clock.schedule(std::chrono::milliseconds(left), this, [this] {
        m_freshTimer = 0;
        publish();
    });
}

// Decides what the page opens on, in order of priority: a requested summary, a requested moment,
// then the first match of the search text. An engine request is cleared as it is taken, so it acts
// once; the query stays and can act again.
void ConversationDetail::applyOpenRequest()
{
    if (!m_engine || !hasRecord())
        return;
    if (m_engine->detailSummaryID() == m_recordID) {
        m_engine->clearDetailSummaryID();
        m_mode = Mode::summary;
        publish();
        return;
    }
    if (const auto focus = m_engine->detailFocus()) {
        const double moment = *focus;
        m_engine->clearDetailFocus();
        m_mode = Mode::dialog;
        m_focus = moment;
        publish();
        return;
    }
    const QString needle = textrules::folded(textrules::trimmed(m_query));
    if (needle.isEmpty())
        return;
    for (const ConversationTurn &turn : current()->turns) {
        // Both sides are folded the same way before comparing. A speaker's name matches too, so
        // searching for a name lands on the first turn of that speaker. Without a match the mode
        // and focus stay as they were.
        if (textrules::folded(turn.text).contains(needle) || textrules::folded(speakerLabel(*current(), turn)).contains(needle)) {
            m_mode = Mode::dialog;
            m_focus = turn.start;
            publish();
            return;
        }
    }
}

void ConversationDetail::updateAudio()
{
    const bool ready = hasRecord() && current()->state == ConversationRecord::State::ready && m_shown && m_engine;
    if (!ready) {
        if (!m_audioKey.isEmpty()) {
            m_audioKey.clear();
            // Makes an export still in flight out of date, so it cannot load a file into a page
            // that is hidden or no longer ready. The emptied key makes the next showing load
            // afresh.
            ++m_audioRun;
            m_player->pause();
        }
        return;
    }
    // The key pairs the record with whether the engine lists it as without audio. Other changes to
    // the record leave the key alone and playback goes on; a change in that listing starts a new
    // load.
    const QString key = m_recordID + QLatin1Char('|')
        + (m_engine->withoutAudio().contains(m_recordID) ? QStringLiteral("true") : QStringLiteral("false"));
    if (key == m_audioKey)
        return;
    m_audioKey = key;
    const quint64 run = ++m_audioRun;
    // Unloaded before the wait, so the previous conversation's recording cannot be played while
    // the new file is being looked up.
    m_player->unload();
    QPointer<ConversationDetail> self(this);
    QPointer<ConversationsModel> engine(m_engine.data());
    const QString id = m_recordID;
    spawnTask(m_detached, [self, engine, id, run]() -> QCoro::Task<> {
        if (!engine)
            co_return;
        const std::optional<QString> file = co_await engine->exportAudio(id);
        // The page may be gone or have moved on during the wait. If run 4 answers after run 5
        // began, the numbers differ and its file is ignored.
        if (!self || self->m_audioRun != run)
            co_return;
        if (file)
            self->m_player->load(*file);
        self->publish();
    });
}

// Closes the line editor when its line has left the summary, and reports the edit as stale. Only
// lines with a stored id are watched: for them the key equals the id, while a key made from a
// position says nothing about whether the line still exists.
void ConversationDetail::watchLineIDs(const QStringList &ids)
{
    if (!m_lineID || !m_editingLine || *m_lineID != *m_editingLine || ids.contains(*m_lineID))
        return;
    m_editingLine.reset();
    m_lineID.reset();
    if (m_engine)
        m_engine->setFailure(ConversationsModel::staleEditTitle(), ConversationsModel::staleSummaryLineMessage());
}

// Builds two lists in one pass: the rows for display and m_lineValues for the actions. Headings go
// into the rows alone, so an index in one list is not an index in the other and lines are found by
// key.
void ConversationDetail::rebuildLines()
{
    using Part = ConversationSummaryPart;
    m_lineValues.clear();
    QList<SummaryLineList::Row> rows;
    const ConversationRecord *found = current();
    if (!found || !found->summary) {
        // The same number as n + 4 below for a summary without sections.
        m_summary.setLines({}, 4);
        return;
    }
    const ConversationRecord &record = *found;
    const ConversationSummary &stored = *record.summary;
    // The shown summary can differ from the stored one in its wording. The rows use the shown
    // text, while `expected` keeps the stored text for the engine to compare with when an edit
    // arrives.
    const ConversationSummary shown = record.displaySummary().value_or(stored);
    const int n = int(shown.sections.size());
    const ConversationRecord::SummaryNameMatcher names = record.summaryNameMatcher();

    auto addLine = [&](const Part &part, int position, const QString &text, const QString &kind, int reveal, bool done) {
        Line line;
        line.part = part;
        line.position = position;
        line.text = text;
        if (part.kind != Part::Kind::overview) {
            line.id = stored.lineID(placeOf(part), position);
            line.expected = text;
            if (line.id) {
                if (const auto place = stored.placeOfPoint(*line.id)) {
                    // Finds the stored wording through the id rather than by the shown position.
                    // If the id leads nowhere or the position is out of range, `expected` keeps
                    // the shown text set above.
                    const QStringList storedLines = stored.lines(place->first);
                    if (place->second >= 0 && place->second < storedLines.size())
                        line.expected = storedLines[place->second];
                }
            }
        } else {
            line.expected = stored.overview;
        }
        line.key = lineKey(part, position, line.id);
        m_lineValues.append(line);
        rows.append({kind, line.key, text, done, part.kind != Part::Kind::overview, reveal, position, nameRanges(record, names, text)});
    };
    auto addHeading = [&](const QString &key, const QString &text, int reveal) {
        rows.append({QStringLiteral("heading"), key, text, false, false, reveal, 0, {}});
    };

    if (!shown.overview.isEmpty())
        addLine(Part{Part::Kind::overview, 0}, 0, shown.overview, QStringLiteral("overview"), 0, false);
    for (int i = 0; i < n; ++i) {
        const Part part{Part::Kind::section, i};
        // Reveal steps follow the reading order. With two sections the overview has 0, the
        // sections 2 and 3, decisions 4 and items 5, and the total passed at the end is 6. A
        // heading shares its step with the lines under it.
        addHeading(QStringLiteral("section%1-title").arg(i), shown.sections[i].title, i + 2);
        for (int k = 0; k < shown.sections[i].points.size(); ++k)
            addLine(part, k, shown.sections[i].points[k], QStringLiteral("point"), i + 2, false);
    }
    if (!shown.decisions.isEmpty()) {
        addHeading(QStringLiteral("decisions-title"), QStringLiteral("Принятые решения"), n + 2);
        for (int k = 0; k < shown.decisions.size(); ++k)
            addLine(Part{Part::Kind::decisions, 0}, k, shown.decisions[k], QStringLiteral("decision"), n + 2, false);
    }
    if (!shown.items.isEmpty()) {
        rows.append({QStringLiteral("itemsHeading"), QStringLiteral("items-title"), QStringLiteral("Следующие шаги"), false, false, n + 3, 0, {}});
        for (int k = 0; k < shown.items.size(); ++k)
            addLine(Part{Part::Kind::items, 0}, k, shown.items[k], QStringLiteral("item"), n + 3, shown.done.contains(k));
    }
    m_summary.setLines(std::move(rows), n + 4);
}

// Returns a copy, because an engine call made with the result can lead to refresh() and rebuild
// m_lineValues. An unknown key, such as one from a row that has since gone, gives nothing and the
// calling action stops.
std::optional<ConversationDetail::Line> ConversationDetail::lineForKey(const QString &key) const
{
    for (const Line &line : m_lineValues) {
        if (line.key == key)
            return line;
    }
    return std::nullopt;
}

// --- view state ------------------------------------------------------------------------------

void ConversationDetail::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    publish();
}

void ConversationDetail::switchMode(const QString &mode)
{
    setMode(mode == QLatin1String("dialog") ? Mode::dialog : Mode::summary);
}

void ConversationDetail::setQuestion(const QString &text)
{
    if (m_question == text)
        return;
    m_question = text;
    publish();
}

// Setters for plain view flags. An unchanged value returns early, which avoids needless
// announcements and stops two-way bindings from going round in circles.
#define VESKO_DETAIL_SETTER(name, member)                                                                              \
    void ConversationDetail::name(bool value)                                                                       \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        publish();                                                                                                     \
    }
VESKO_DETAIL_SETTER(setRenaming, m_renaming)
VESKO_DETAIL_SETTER(setSharingShown, m_sharingShown)
VESKO_DETAIL_SETTER(setMovingShown, m_movingShown)
VESKO_DETAIL_SETTER(setCountShown, m_countShown)
VESKO_DETAIL_SETTER(setAudioRequested, m_audioRequested)
VESKO_DETAIL_SETTER(setSummaryScrolling, m_summaryScrolling)
#undef VESKO_DETAIL_SETTER

void ConversationDetail::setActionsShown(bool value)
{
    if (m_actionsShown == value)
        return;
    m_actionsShown = value;
    if (!value) {
        // The popover always reopens on its main page.
        m_sharingShown = false;
        m_movingShown = false;
    }
    publish();
}

void ConversationDetail::setNaming(int speaker)
{
    // Any negative number means nobody, since the property comes in as a plain int; 0 is a real
    // speaker. setTurnsOf() follows the same rule.
    const std::optional<int> value = speaker >= 0 ? std::optional<int>(speaker) : std::nullopt;
    if (m_naming == value)
        return;
    m_naming = value;
    publish();
}

void ConversationDetail::setTurnsOf(int speaker)
{
    const std::optional<int> value = speaker >= 0 ? std::optional<int>(speaker) : std::nullopt;
    if (m_turnsOf == value)
        return;
    m_turnsOf = value;
    publish();
}

void ConversationDetail::setQuestionMenu(const QString &id)
{
    if (m_questionMenu == id)
        return;
    m_questionMenu = id;
    publish();
}

void ConversationDetail::setLineMenuText(const QString &key)
{
    const std::optional<QString> value = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    if (m_lineMenu == value)
        return;
    m_lineMenu = value;
    publish();
}

void ConversationDetail::setLineDraft(const QString &text)
{
    if (m_lineDraft == text)
        return;
    m_lineDraft = text;
    publish();
}

// --- derived state ----------------------------------------------------------------------------

QString ConversationDetail::stateText() const
{
    return hasRecord() ? ConversationRecord::rawValue(current()->state) : QString();
}

bool ConversationDetail::playerBarShown() const { return m_player->ready(); }

QString ConversationDetail::audioNotice() const
{
    if (!hasRecord() || !m_engine || m_player->ready() || !m_engine->withoutAudio().contains(m_recordID))
        return {};
    return QStringLiteral("Аудио осталось ") + conversationRecordingDeviceText(*current());
}

QString ConversationDetail::statusText() const
{
    if (!hasRecord() || !m_engine)
        return kWaiting;
    // The engine has one status text, for the record it is working on. Any other record shows that
    // it is waiting, rather than the progress of someone else's run.
    return m_engine->runID() == m_recordID ? m_engine->status() : kWaiting;
}

QString ConversationDetail::marksSavedText() const
{
    if (!hasRecord() || current()->marks.isEmpty())
        return {};
    QStringList clocks;
    for (double mark : current()->marks)
        clocks << conversationClockText(mark);
    return QStringLiteral("Отметки сохранены: ") + clocks.join(QStringLiteral(", "));
}

QString ConversationDetail::failedMessage() const
{
    return hasRecord() && current()->message ? *current()->message : kFailedFallback;
}

bool ConversationDetail::retryEnabled() const { return m_engine && !m_header.pipelineBusy(); }

// --- actions -----------------------------------------------------------------------------------

void ConversationDetail::copy()
{
    if (!hasRecord())
        return;
    QString text;
    if (m_mode == Mode::dialog) {
        text = current()->dialogueText();
    } else {
        text = current()->title;
        // Without a summary the title is copied alone, with no blank lines after it.
        if (const auto shown = current()->displaySummary())
            text += QStringLiteral("\n\n") + shown->plainText();
    }
    if (auto &copyText = services().copyText)
        copyText(text);
    m_copied = true;
    publish();
    // Each copy runs its own timer; the first to end clears the mark.
    m_clock.schedule(seconds(copiedSeconds), this, [this] {
        m_copied = false;
        publish();
    });
}

void ConversationDetail::toggleActions() { setActionsShown(!m_actionsShown); }

void ConversationDetail::startRenaming()
{
    setActionsShown(false);
    setRenaming(true);
}

void ConversationDetail::rename(const QString &text)
{
    if (m_engine && hasRecord())
        m_engine->rename(m_recordID, text);
    setRenaming(false);
}

void ConversationDetail::share(const QString &kind)
{
    if (!hasRecord())
        return;
    // The text is made now and captured by value, so what is shared is the record as it stood at
    // the click, even if it changes before the delayed call. An unknown kind falls back to the
    // plain dialogue.
    QString text;
    if (kind == QLatin1String("summary"))
        text = current()->summaryShareText();
    else if (kind == QLatin1String("summaryMarkdown"))
        text = current()->summaryMarkdown();
    else if (kind == QLatin1String("dialogueMarkdown"))
        text = current()->dialogueMarkdown();
    else
        text = current()->dialogueText();
    setActionsShown(false);
    // One event-loop turn later, once the popover has been asked to close.
    QTimer::singleShot(0, this, [text] {
        if (auto &share = services().shareTextFromPointer)
            share(text);
    });
}

void ConversationDetail::moveToFolder(const QString &folderID)
{
    setActionsShown(false);
    if (m_engine && hasRecord())
        m_engine->moveToFolder(m_recordID, folderID.isEmpty() ? std::nullopt : std::optional<QString>(folderID));
}

void ConversationDetail::refreshSummary()
{
    setActionsShown(false);
    if (m_engine && hasRecord())
        m_engine->summarize(m_recordID, false);
}

void ConversationDetail::reprocess()
{
    setActionsShown(false);
    if (m_engine && hasRecord())
        m_engine->reprocess(m_recordID, std::nullopt);
}

void ConversationDetail::openSpeakerCount()
{
    setActionsShown(false);
    setCountShown(true);
}

void ConversationDetail::deleteConversation()
{
    setActionsShown(false);
    m_player->pause();
    if (!m_engine || !hasRecord())
        return;
    // The id and the earlier trash state are read before the move, because the record can change
    // or leave the list during it. The comparison afterwards plays the sound only on a real step
    // into the trash: not for a record already there, nor when the move did not take effect.
    const QString id = m_recordID;
    const bool wasTrashed = current()->archivedAt.has_value();
    m_engine->moveToTrash(id);
    const auto after = m_engine->record(id);
    const bool trashed = !wasTrashed && after && after->archivedAt.has_value();
    if (trashed) {
        if (auto &play = services().playTrash)
            play(0.6f);
    }
}

void ConversationDetail::audioPrepared(const QString &file)
{
    setActionsShown(false);
    m_audioFile = file;
    m_audioRequested = true;
    // Announced even when the request flag was already true, since a second prepared file changes
    // only the path.
    publish();
}

void ConversationDetail::startSummaryFromOffer()
{
    if (!m_engine || !hasRecord())
        return;
    // Pressing the offer is taken as consent to summaries, but it is recorded only outside private
    // mode and for a record not kept to this device. In those two cases the summary is still
    // requested and the consent setting stays untouched.
    if (!m_engine->isPrivateMode() && !current()->deviceOnly)
        m_engine->setSummaryConsent(true);
    m_engine->summarize(m_recordID, false);
}

void ConversationDetail::retrySummary()
{
    if (m_engine && hasRecord())
        m_engine->summarize(m_recordID, false);
}

void ConversationDetail::bannerAction()
{
    if (!m_engine || !hasRecord())
        return;
    // One button serves both directions, so the state is read at the click and not taken from the
    // label the user saw.
    if (m_engine->summaryJobs().isRunning(m_recordID))
        m_engine->cancelSummary(m_recordID);
    else
        m_engine->summarize(m_recordID, false);
}

void ConversationDetail::beginEditing(const QString &key)
{
    // The old summary is disabled while a new one is made.
    if (m_summary.refreshing())
        return;
    const auto line = lineForKey(key);
    if (!line)
        return;
    m_lineDraft = line->text;
    if (line->part.kind == ConversationSummaryPart::Kind::overview && hasRecord() && current()->summary)
        m_lineDraft = current()->summary->overview; // the stored text, with its placeholders
    m_editingLine = key;
    m_linePart = line->part;
    // Remembers what the editor started with. saveLine() compares the draft with it to recognise
    // an untouched line, while m_lineExpected holds the stored text, which may differ from what
    // was displayed.
    m_lineSource = m_lineDraft;
    m_lineID = line->id;
    m_lineExpected = line->expected;
    publish();
}

void ConversationDetail::beginEditingFromMenu(const QString &key)
{
    m_lineMenu.reset();
    beginEditing(key);
}

// Returns whether the editor is closed afterwards. With nothing being edited that is already true.
// When the engine turns the edit down the result is false, and both the editor and the draft
// remain for another attempt.
bool ConversationDetail::saveLine()
{
    if (!m_editingLine)
        return true;
    // An untouched draft saves nothing, so a bare Save never bakes a name over a placeholder.
    bool closes = m_lineDraft == m_lineSource || !m_engine || !hasRecord();
    if (!closes)
        closes = m_engine->editSummaryLine(m_recordID, m_linePart, m_lineID, m_lineExpected, m_lineDraft, m_lineSource);
    if (closes) {
        m_editingLine.reset();
        m_lineID.reset();
    }
    publish();
    return closes;
}

void ConversationDetail::cancelLine()
{
    m_editingLine.reset();
    publish();
}

void ConversationDetail::deleteLine(const QString &key)
{
    const auto line = lineForKey(key);
    if (!line || !m_engine || !hasRecord() || m_summary.refreshing())
        return;
    // The overview can be edited but not removed through this path.
    if (line->part.kind == ConversationSummaryPart::Kind::overview)
        return;
    // The two empty values stand where saveLine() passes the new text and its starting text; a
    // deletion has neither.
    m_engine->editSummaryLine(m_recordID, line->part, line->id, line->expected, std::nullopt, std::nullopt);
}

void ConversationDetail::deleteLineFromMenu(const QString &key)
{
    m_lineMenu.reset();
    publish();
    deleteLine(key);
}

void ConversationDetail::toggleItem(const QString &key)
{
    const auto line = lineForKey(key);
    if (!line || line->part.kind != ConversationSummaryPart::Kind::items || !m_engine || !hasRecord() || m_summary.refreshing())
        return;
    const auto shown = current()->displaySummary();
    // The rows may be older than the summary fetched here, and the id list may be shorter than the
    // items, so the position is checked before it is used. The engine then gets the item's id
    // instead of a position.
    if (!shown || line->position >= shown->itemIDs.size())
        return;
    m_engine->toggleSummaryItem(shown->itemIDs[line->position], m_recordID);
}

void ConversationDetail::rate(bool liked)
{
    if (m_engine && hasRecord())
        m_engine->rateSummary(m_recordID, liked);
}

void ConversationDetail::rateReason(const QString &reason)
{
    if (m_engine && hasRecord())
        m_engine->rateSummaryReason(m_recordID, reason);
}

void ConversationDetail::openDialogue(double moment)
{
    // Focus and mode are both set before the single announcement, so the dialogue opens already
    // knowing which moment to go to.
    m_focus = moment;
    m_mode = Mode::dialog;
    publish();
}

void ConversationDetail::submitQuestion()
{
    const QString text = textrules::trimmed(m_question);
    if (text.isEmpty() || !m_engine || !hasRecord())
        return;
    const QString id = m_recordID;
    const bool wasAsking = m_engine->asking().contains(id);
    // Copied before ask(), which may replace the pending request. A null id stands for no request
    // at all, so a first request also counts as new in the comparison below.
    const QUuid request = m_engine->privateRequest() ? m_engine->privateRequest()->id : QUuid();
    m_engine->ask(id, text);
    const auto &pending = m_engine->privateRequest();
    // Acceptance is read from what ask() changed: either this conversation has just started
    // asking, or a new private request with a question now waits for it. If an answer was already
    // on its way, wasAsking is true, the first test fails, and without a new private request the
    // text stays in the field.
    const bool took = (!wasAsking && m_engine->asking().contains(id))
        || (pending && pending->id != request && pending->conversation == id && pending->question);
    // A refused question stays in the field.
    if (took)
        setQuestion(QString());
}

void ConversationDetail::askSuggestion(const QString &text)
{
    if (m_engine && hasRecord())
        m_engine->ask(m_recordID, text);
}

void ConversationDetail::restoreUnanswered()
{
    if (m_engine && hasRecord() && m_engine->unanswered().contains(m_recordID))
        setQuestion(m_engine->unanswered().value(m_recordID));
}

void ConversationDetail::copyAnswer(const QString &questionID)
{
    setQuestionMenu(QString());
    if (!hasRecord())
        return;
    for (const ConversationQuestion &question : current()->questions) {
        if (question.id == QUuid(questionID)) {
            if (auto &copyText = services().copyText)
                copyText(question.answer);
            return;
        }
    }
}

void ConversationDetail::deleteQuestion(const QString &questionID)
{
    setQuestionMenu(QString());
    if (m_engine && hasRecord())
        m_engine->deleteQuestion(QUuid(questionID), m_recordID);
}

void ConversationDetail::confirmPrivate()
{
    // The request and the engine are used without a test of their own, so privateShown() must be
    // true only while both exist. dismissPrivate() leans on the same condition.
    if (m_summary.privateShown())
        m_engine->allowPrivateRequest(*m_engine->privateRequest());
}

void ConversationDetail::dismissPrivate()
{
    if (m_summary.privateShown())
        m_engine->dismissPrivateRequest(*m_engine->privateRequest());
}

void ConversationDetail::retryProcessing()
{
    // Tested again here, since the pipeline may have become busy after the button was drawn.
    if (m_engine && hasRecord() && retryEnabled())
        m_engine->reprocess(m_recordID, std::nullopt);
}

void ConversationDetail::deleteFailed() { deleteConversation(); }

void ConversationDetail::showTurns(int speaker)
{
    setNaming(-1);
    // The naming state is cleared first and the turns are set 0.2 seconds later, so the two are
    // not open together. The speaker is captured by value because m_naming no longer holds it by
    // then.
    m_clock.schedule(seconds(0.2), this, [this, speaker] { setTurnsOf(speaker); });
}

} // namespace vesko

#include "conversationdetail.moc"
#include "moc_conversationdetail.cpp"
