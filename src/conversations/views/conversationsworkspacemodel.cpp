/*
 * Drives the conversations page: turns the engine's records and the page's own filter, search and
 * selection into list rows, popover and menu entries, and the texts and flags around them. Engine
 * changes and edits of the filter or search go through invalidate(), which marks the filtered list
 * dirty, and then refresh(), which sets the row places, rebuilds the entry models and publishes.
 * Row contents are made later, on request, and kept per record id. Actions on conversations are
 * passed to the engine, whose changed signal leads back to engineChanged().
 */
#include "conversationsworkspacemodel.h"
#include "favicons.h"

#include <controls/soundeffect.h>
#include <conversations/capture/callapps.h>
#include <conversations/records/conversationdisplay.h>
#include <conversations/records/conversationhighlight.h>
#include <conversations/records/textrules.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/paths.h>
#include <support/typedsettings.h>

#include <QMetaObject>

#include <algorithm>

namespace vesko {

// --- rows ---------------------------------------------------------------------------------------

const ConversationRowsModel::Row &ConversationRowsModel::built(qsizetype index) const
{
    // Returns the kept row of a place, running the builder the first time it is asked for. Id,
    // section and selection are copied from the slot on each call, so a builder need not fill them
    // and they cannot go stale in the kept row.
    std::optional<Row> &made = m_built[index];
    const Slot &slot = m_slots[index];
    if (!made)
        made = m_builder ? m_builder(index, slot.id) : Row{};
    made->id = slot.id;
    made->section = slot.section;
    made->selected = slot.selected;
    return *made;
}

ConversationRowsModel::Row ConversationRowsModel::row(qsizetype index) const
{
    // An index outside the list gives a default row here; built() takes its index unchecked.
    if (index < 0 || index >= m_slots.size())
        return {};
    return built(index);
}

QVariant ConversationRowsModel::rowData(int index, int role) const
{
    // The ids and sections answer without making the row: views ask them of every row.
    if (role == IdRole)
        return m_slots[index].id;
    if (role == SectionRole)
        return m_slots[index].section;
    // Selection belongs to the place as well, so it too is answered without building the row.
    if (role == SelectedRole)
        return m_slots[index].selected;
    const Row &row = built(index);
    switch (role) {
    case TitleMarkupRole: return row.titleMarkup;
    case SnippetMarkupRole: return row.snippetMarkup;
    case MetaRole: return row.meta;
    case RecordingRole: return row.recording;
    case ReadyRole: return row.ready;
    case SourceNameRole: return row.sourceName;
    case SourceHelpRole: return row.sourceHelp;
    case SourceSymbolRole: return row.sourceSymbol;
    case SourceIsFileRole: return row.sourceIsFile;
    case SourceBundleRole: return row.sourceBundle;
    case SourceIconRole: return row.sourceIcon;
    case DeviceRole: return row.device;
    case SpeakersRole: return row.speakers;
    case MoreSpeakersRole: return row.moreSpeakers;
    case SpeakersTextRole: return row.speakersText;
    case UnnamedTextRole: return row.unnamedText;
    case HasMenuRole: return row.hasMenu;
    default: return {};
    }
}

QHash<int, QByteArray> ConversationRowsModel::roleNames() const
{
    // These strings are the names QML delegates bind to, and a mismatch does not show when the C++
    // is built. A role added here also needs its case in rowData().
    return {{IdRole, "recordID"},           {SectionRole, "section"},         {TitleMarkupRole, "titleMarkup"},
            {SnippetMarkupRole, "snippetMarkup"}, {MetaRole, "meta"},         {RecordingRole, "recording"},
            {ReadyRole, "ready"},             {SourceNameRole, "sourceName"}, {SourceHelpRole, "sourceHelp"},
            {SourceSymbolRole, "sourceSymbol"}, {SourceIsFileRole, "sourceIsFile"}, {SourceBundleRole, "sourceBundle"}, {SourceIconRole, "sourceIcon"},
            {DeviceRole, "device"},           {SpeakersRole, "speakers"},     {MoreSpeakersRole, "moreSpeakers"},
            {SpeakersTextRole, "speakersText"}, {UnnamedTextRole, "unnamedText"}, {SelectedRole, "selected"},
            {HasMenuRole, "hasMenu"}};
}

// Takes over new places with as little disturbance to the view as possible. Different ids,
// sections, order or length rebuild the rows; the same places with allChanged drop the kept rows
// and announce the whole list; otherwise just the places whose key or selection differs are
// replaced and announced.
void ConversationRowsModel::setSlots(QList<Slot> places, bool allChanged)
{
    bool sameIds = places.size() == m_slots.size();
    // Compared position by position, so a reordering counts as a rebuild, and so does a
    // conversation that moves under another section title.
    for (qsizetype i = 0; sameIds && i < places.size(); ++i)
        sameIds = places[i].id == m_slots[i].id && places[i].section == m_slots[i].section;
    if (!sameIds) {
        // The swap happens inside rebuildRows(), and m_built gets the new length together with
        // m_slots because built() indexes both with the same number.
        rebuildRows([&] {
            m_slots = std::move(places);
            m_built = QList<std::optional<Row>>(m_slots.size());
        });
        return;
    }
    if (allChanged) {
        m_slots = std::move(places);
        m_built = QList<std::optional<Row>>(m_slots.size());
        announceAllRows();
        return;
    }
    // Neighbouring changed rows are announced together.
    qsizetype first = -1;
    // Runs one step past the end so that a changed run reaching the last row is still announced.
    // With six rows of which 2, 3 and 5 differ, step 4 announces 2 to 3 and step 6 announces 5 to
    // 5.
    for (qsizetype i = 0; i <= places.size(); ++i) {
        const bool differs = i < places.size() && !(places[i].key == m_slots[i].key && places[i].selected == m_slots[i].selected);
        if (differs) {
            m_slots[i] = std::move(places[i]);
            // Dropping the kept row makes the next read run the builder again, now for the new
            // key.
            m_built[i].reset();
            if (first < 0)
                first = i;
        } else if (first >= 0) {
            announceRows(int(first), int(i - 1));
            first = -1;
        }
    }
}

int ConversationRowsModel::indexOf(const QString &id) const
{
    // A linear scan of the current places; -1 tells the caller that the id is not listed.
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].id == id)
            return int(i);
    }
    return -1;
}

// --- entries ------------------------------------------------------------------------------------

QVariant ConversationEntriesModel::rowData(int row, int role) const
{
    const Entry &entry = m_entries[row];
    switch (role) {
    case KindRole: return entry.kind;
    case TitleRole: return entry.title;
    case SymbolRole: return entry.symbol;
    case CountRole: return entry.count;
    case HighlightedRole: return entry.highlighted;
    case EnabledRole: return entry.enabled;
    case PaletteRole: return entry.palette;
    case InitialsRole: return entry.initials;
    case ValueRole: return entry.value;
    case NoteRole: return entry.note;
    case ColorIndexRole: return entry.colorIndex;
    default: return {};
    }
}

QHash<int, QByteArray> ConversationEntriesModel::roleNames() const
{
    // The palette role goes out as "paletteIndex": Qt Quick items have a palette property of their
    // own, with which a role of that name could collide.
    return {{KindRole, "kind"},       {TitleRole, "title"},     {SymbolRole, "symbol"},     {CountRole, "count"},
            {HighlightedRole, "highlighted"}, {EnabledRole, "enabled"}, {PaletteRole, "paletteIndex"}, {InitialsRole, "initials"},
            {ValueRole, "value"},     {NoteRole, "note"}, {ColorIndexRole, "colorIndex"}};
}

void ConversationEntriesModel::setEntries(QList<Entry> entries)
{
    // Kind alone would not tell two people or two folders apart, so the value, which holds their
    // id, is part of the key. Headers and dividers carry no value, so several of them share one
    // key.
    refreshRows(m_entries, std::move(entries), [](const Entry &entry) { return std::pair(entry.kind, entry.value); });
}

QStringList ConversationEntriesModel::kinds() const
{
    QStringList kinds;
    for (const Entry &entry : m_entries)
        kinds.append(entry.kind);
    return kinds;
}

QStringList ConversationEntriesModel::titles() const
{
    QStringList titles;
    for (const Entry &entry : m_entries)
        titles.append(entry.title);
    return titles;
}

// --- the page -------------------------------------------------------------------------------------

namespace {

// The guard is taken by value so that the coroutine frame holds its own copy while suspended. An
// empty guard finishes without waiting.
QCoro::Task<> awaitGuard(std::function<QCoro::Task<>()> guard)
{
    if (guard)
        co_await guard();
}

// A failed conversation counts as finished too, so it gets a menu and can be renamed, moved or
// deleted; one still recording gets none.
bool isFinished(const ConversationRecord &record)
{
    return record.state == ConversationRecord::State::ready || record.state == ConversationRecord::State::failed;
}

} // namespace

ConversationsWorkspaceModel::ConversationsWorkspaceModel(ConversationsModel &engine, TypedSettings &settings, Clock &clock, Hooks hooks,
                                                         QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_settings(settings)
    , m_clock(clock)
    , m_hooks(std::move(hooks))
    , m_permissions(new ConversationPermissions(m_hooks.callAudio, this))
{
    // A route already standing when the page is made is no request of this page.
    if (const auto &route = m_engine.route())
        m_lastRoute = route->id;
    // The rows model calls back here when a view first needs a row's fields, so the builder looks
    // the record up at that moment and not when the places were set.
    m_rows.setBuilder([this](qsizetype index, const QString &id) { return listRow(index, id); });
    connect(&m_engine, &ConversationsModel::changed, this, &ConversationsWorkspaceModel::engineChanged);
    if (m_hooks.favicons) {
        // Icons of hosts this page did not ask for are ignored. Raising the counter changes
        // rowContext(), which makes refresh() discard the kept rows so that the new icon is picked
        // up.
        connect(m_hooks.favicons, &Favicons::loaded, this, [this](const QString &host) {
            if (m_siteIconsAsked.contains(host)) {
                ++m_siteIconsLoaded;
                refresh();
            }
        });
    }
    // Adopts a deletion already standing in the engine, so that its toast gets a timer although no
    // changed signal has come yet.
    followTrashed();
    refresh();
}

ConversationsWorkspaceModel::~ConversationsWorkspaceModel()
{
    // The icon loads share one token and are cancelled together. The toast timer goes as well, as
    // its callback works on this object.
    m_siteIconLoads.cancel();
    if (m_toastTimer)
        m_clock.cancel(*m_toastTimer);
}

void ConversationsWorkspaceModel::publish()
{
    // changed() is emitted only when announce() returns true. Setters whose value affects neither
    // rows nor entries call this directly and skip the work of refresh().
    if (m_announcer.announce())
        Q_EMIT changed();
}

void ConversationsWorkspaceModel::engineChanged()
{
    const std::optional<QString> route = m_engine.route() ? std::optional<QString>(m_engine.route()->id) : std::nullopt;
    // The selection moves only when the route differs from the last one seen. Without the
    // comparison, each later engine change would pull the user back to the routed conversation.
    if (route != m_lastRoute) {
        m_lastRoute = route;
        // A cleared or empty route is remembered but leaves the selection where it is.
        if (route && !route->isEmpty()) {
            m_selectedID = *route;
            m_showsPerson = false;
        }
    }
    followTrashed();
    // These counts are derived from the records, so an engine change voids them; their accessors
    // compute them again when next asked.
    m_personCounts.reset();
    m_folderCounts.reset();
    m_unnamedVoices.reset();
    // Conversations that went leave their kept texts and rows behind.
    const qsizetype all = m_engine.allRecords().size();
    // A cache has one entry per id, so more entries than records proves that some are left over.
    // With 10 records and 11 kept rows the cache is emptied; with 9 a leftover may remain, but it
    // is not looked up again unless its id returns.
    if (m_madeRows.size() > all)
        m_madeRows.clear();
    if (m_speaking.size() > all)
        m_speaking.clear();
    if (m_search.size() > all) {
        // Unlike the two caches above, the search index is pruned and not emptied: it is told
        // which ids are still there, so the text already prepared for them is not lost.
        QSet<QString> ids;
        ids.reserve(all);
        for (const ConversationRecord &record : m_engine.allRecords())
            ids.insert(record.id);
        m_search.keep(ids);
    }
    invalidate();
}

void ConversationsWorkspaceModel::loadSiteIcons(const QList<ConversationRecord> &records)
{
    if (!m_hooks.favicons)
        return;
    for (const ConversationRecord &record : records) {
        if (!record.source || !record.source->site)
            continue;
        const QString &host = *record.source->site;
        // A host is asked for once in the life of this page: nothing here takes it out of the set
        // again, so a load that brings no icon is not repeated on each refresh.
        if (m_siteIconsAsked.contains(host) || m_hooks.favicons->cached(host))
            continue;
        m_siteIconsAsked.insert(host);
        // Host, token and a QPointer are captured by value, because the loop and its record may be
        // long gone when the load resumes, and so may the Favicons object.
        spawnTask(m_siteIconTasks, [icons = QPointer<Favicons>(m_hooks.favicons), host, token = m_siteIconLoads.token()]() -> QCoro::Task<> {
            if (icons)
                co_await icons->icon(host, token);
        });
    }
}

void ConversationsWorkspaceModel::invalidate()
{
    // The flag has to be set before refresh(), whose first step reads filteredRecords(). A change
    // of filter, query or records comes through here; a change of selection calls refresh()
    // directly and keeps the filtered list.
    m_filteredDirty = true;
    refresh();
}

void ConversationsWorkspaceModel::refresh()
{
    // Settled first, because the sections, the places and later the rows made on demand are all
    // indexed into this list.
    const QList<ConversationRecord> &records = filteredRecords();
    const QList<ConversationDaySection> sections = conversationDaySections(records, m_clock.wallNow());
    const RowContext context = rowContext();
    // A new query or a newly loaded icon changes how rows look without changing their keys. The
    // kept rows are therefore dropped, and setSlots() is told to treat the whole list as changed.
    const bool contextChanged = m_rowContext != context;
    if (contextChanged) {
        m_madeRows.clear();
        // Stored before setSlots() runs, since madeRow() uses its cache only while m_rowContext
        // equals the current context.
        m_rowContext = context;
    }
    const QString selected = selectedRecordIDText();
    // Only the places here; the rows' fields are made when the list asks for them.
    QList<ConversationRowsModel::Slot> places;
    places.reserve(records.size());
    for (const ConversationDaySection &section : sections) {
        // A section holds indices into the list it was computed from, so records must be that same
        // list.
        for (const int index : section.rows) {
            const ConversationRecord &record = records[index];
            places.append({record.id, section.title, rowKey(record), record.id == selected});
        }
    }
    m_rows.setSlots(std::move(places), contextChanged);
    // An icon that is not there yet comes back later through the loaded signal and causes another
    // refresh.
    loadSiteIcons(records);
    rebuildFilterEntries();
    rebuildMenuEntries();
    rebuildFolderEntries();
    // Comes last so that whoever reacts to the announced properties finds the rebuilt rows and
    // entries.
    publish();
}

// --- state ------------------------------------------------------------------------------------------

void ConversationsWorkspaceModel::setImporting(bool value)
{
    // As in the setters below, an unchanged value returns early, so writing back what was just
    // read announces nothing.
    if (m_importing == value)
        return;
    m_importing = value;
    publish();
}

void ConversationsWorkspaceModel::setAddShown(bool value)
{
    if (m_addShown == value)
        return;
    m_addShown = value;
    publish();
}

void ConversationsWorkspaceModel::setFilterQuery(const QString &value)
{
    if (m_filterQuery == value)
        return;
    m_filterQuery = value;
    // This text narrows the entries of the filter popover and not the conversations, so the
    // filtered list stays valid and refresh() is not needed.
    rebuildFilterEntries();
    publish();
}

void ConversationsWorkspaceModel::setFoldersShown(bool value)
{
    if (m_foldersShown == value)
        return;
    m_foldersShown = value;
    publish();
}

void ConversationsWorkspaceModel::setAddingToFolder(bool value)
{
    if (m_addingToFolder == value)
        return;
    m_addingToFolder = value;
    publish();
}

void ConversationsWorkspaceModel::setFilterShown(bool value)
{
    if (m_filterShown == value)
        return;
    m_filterShown = value;
    // Every opening starts fresh: no search, the people list collapsed.
    if (!value) {
        m_filterQuery.clear();
        m_allPeopleShown = false;
    }
    rebuildFilterEntries();
    publish();
}

void ConversationsWorkspaceModel::setSearchQuery(const QString &value)
{
    if (m_searchQuery == value)
        return;
    m_searchQuery = value;
    // The query takes part in filtering and in the markup of the rows, hence the full round. While
    // m_searching is false, trimmedQuery() is empty and the stored text has no effect.
    invalidate();
}

void ConversationsWorkspaceModel::setPageWidth(qreal width)
{
    // The comparison is relative and absorbs rounding noise in layout widths. Zero against zero
    // counts as equal, zero against another width as different, so the first real width gets
    // through.
    if (qFuzzyCompare(m_pageWidth, width))
        return;
    m_pageWidth = width;
    publish();
}

// Returns the stored number as it is; listWidth() fits it to the present page.
double ConversationsWorkspaceModel::savedListWidth() const { return m_settings.doubleValue(listWidthKey(), defaultListWidth); }


// --- derived ------------------------------------------------------------------------------------------

QString ConversationsWorkspaceModel::trimmedQuery() const { return m_searching ? textrules::trimmed(m_searchQuery) : QString(); }

const QList<ConversationRecord> &ConversationsWorkspaceModel::filteredRecords() const
{
    // Computes the list at most once per invalidation, in two stages: the filter kind picks
    // candidates, then the search narrows them. The returned reference is to m_filtered, whose
    // contents change when a later call finds the flag set again.
    if (!m_filteredDirty)
        return m_filtered;
    QList<ConversationRecord> chosen;
    switch (m_filter.kind) {
    case ConversationFilter::Kind::all:
        // QList shares its data implicitly, so this copies no records as long as the list is not
        // modified.
        chosen = m_engine.records();
        break;
    case ConversationFilter::Kind::person: {
        // As the engine's records(person): a speaking speaker linked to the person.
        const QString person = m_filter.id.value_or(QString());
        for (const ConversationRecord &record : m_engine.records()) {
            const QList<int> &speaking = speakingOf(record);
            // A link alone is not enough: the linked voice must also be among the speaking ones,
            // so a person tied to a silent voice does not bring the conversation into the list.
            if (std::any_of(speaking.begin(), speaking.end(), [&](int speaker) {
                    const auto linked = record.speakerPeople.find(speaker);
                    return linked != record.speakerPeople.end() && linked->second == person;
                }))
                chosen.append(record);
        }
        break;
    }
    case ConversationFilter::Kind::folder:
        // The id may be absent here; that is the form the "Без папки" entry uses.
        chosen = conversationsInFolder(m_engine.records(), m_filter.id);
        break;
    case ConversationFilter::Kind::unnamed:
        for (const ConversationRecord &record : m_engine.records()) {
            // Limited to ready conversations, the same condition under which countSpeakers()
            // counts unnamed voices, so the list agrees with the number in the popover.
            if (record.state == ConversationRecord::State::ready && !unnamedSpeakers(record).isEmpty())
                chosen.append(record);
        }
        break;
    }
    const QString needle = ConversationSearchIndex::needle(trimmedQuery());
    // An empty needle means that no search is on, and the candidates pass unchanged.
    if (!needle.isEmpty()) {
        // The chosen list usually shares the engine's: it stays shared while every record matches,
        // and only the matches are copied otherwise.
        QList<ConversationRecord> matched;
        bool all = true;
        for (qsizetype i = 0; i < chosen.size(); ++i) {
            const ConversationRecord &record = std::as_const(chosen).at(i);
            const bool matches = m_search.matches(record, needle);
            // The first miss, at i, proves that the i records before it matched, so they are
            // copied in one go and later matches one by one. With five candidates and a miss at
            // index 2, records 0 and 1 are copied first, then 3 and 4 if they match.
            if (all && !matches) {
                all = false;
                matched.reserve(chosen.size() - i);
                matched.append(std::as_const(chosen).mid(0, i));
            } else if (!all && matches) {
                matched.append(record);
            }
        }
        if (!all)
            chosen = std::move(matched);
    }
    m_filtered = std::move(chosen);
    m_filteredDirty = false;
    return m_filtered;
}

std::optional<ConversationRecord> ConversationsWorkspaceModel::selectedRecord() const
{
    // An explicit selection wins while its record exists and is not archived, even if the filter
    // or search hides it. Failing that, a person or unnamed-voices page selects nothing, and an
    // ordinary list falls back to its first row.
    if (m_selectedID) {
        if (auto found = m_engine.record(*m_selectedID); found && !found->archivedAt)
            return found;
    }
    if (m_showsPerson)
        return std::nullopt;
    const QList<ConversationRecord> &records = filteredRecords();
    if (records.isEmpty())
        return std::nullopt;
    return records.first();
}

QString ConversationsWorkspaceModel::selectedRecordIDText() const
{
    // Taken from the resolved record and not from m_selectedID, so the fallback to the first row
    // is marked as selected in the list too.
    const auto record = selectedRecord();
    return record ? record->id : QString();
}

QList<ConversationDaySection> ConversationsWorkspaceModel::daySections() const
{
    return conversationDaySections(filteredRecords(), m_clock.wallNow());
}

QString ConversationsWorkspaceModel::listContent() const
{
    // The order decides: a library still loading must not be called empty, and an empty library
    // must be told apart from a filter or search that hides what there is. With 12 records, a
    // search that matches none gives "noMatch", while a folder holding none, without a query,
    // gives "filterEmpty".
    if (m_engine.isLoadingLibrary())
        return QStringLiteral("loading");
    if (m_engine.records().isEmpty())
        return QStringLiteral("empty");
    if (!filteredRecords().isEmpty())
        return QStringLiteral("list");
    return trimmedQuery().isEmpty() ? QStringLiteral("filterEmpty") : QStringLiteral("noMatch");
}

QString ConversationsWorkspaceModel::emptyTitle() const
{
    // The four placeholder states have a title; "list" falls through to an empty text, as the rows
    // are shown then.
    const QString content = listContent();
    if (content == QLatin1String("loading"))
        return QStringLiteral("Открываем разговоры");
    if (content == QLatin1String("empty"))
        return QStringLiteral("Пока нет разговоров");
    if (content == QLatin1String("filterEmpty"))
        return QStringLiteral("Здесь пока нет разговоров");
    if (content == QLatin1String("noMatch"))
        return QStringLiteral("Ничего не нашлось");
    return {};
}

QString ConversationsWorkspaceModel::emptyLine() const
{
    // Branches on the same states as emptyTitle(), so a state added to listContent() needs its
    // text in both.
    const QString content = listContent();
    if (content == QLatin1String("loading"))
        return QStringLiteral("Читаем сохранённые записи");
    if (content == QLatin1String("empty"))
        return QStringLiteral("Здесь появятся записанные звонки и встречи");
    if (content == QLatin1String("filterEmpty"))
        return QStringLiteral("Убери фильтр или добавь запись в папку");
    if (content == QLatin1String("noMatch"))
        return QStringLiteral("Поиск идёт по названиям, именам и всему, что сказано в разговорах");
    return {};
}

QString ConversationsWorkspaceModel::detailContent() const
{
    // The person must still be in the directory; if not, the checks below decide what is shown in
    // its place.
    if (m_showsPerson && m_filter.kind == ConversationFilter::Kind::person && m_engine.directory().person(m_filter.id))
        return QStringLiteral("person");
    if (m_showsPerson && m_filter.kind == ConversationFilter::Kind::unnamed)
        return QStringLiteral("unnamed");
    // With nothing to select, a folder filter leads to the page of an empty folder and the other
    // kinds lead to the onboarding.
    if (!selectedRecord())
        return m_filter.kind == ConversationFilter::Kind::folder ? QStringLiteral("emptyFolder") : QStringLiteral("onboarding");
    return QStringLiteral("conversation");
}

QString ConversationsWorkspaceModel::detailPersonID() const
{
    return m_filter.kind == ConversationFilter::Kind::person ? m_filter.id.value_or(QString()) : QString();
}

std::optional<QString> ConversationsWorkspaceModel::folderName(const QString &id) const
{
    for (const ConversationFolder &folder : m_engine.directory().folders) {
        if (folder.id == id)
            return folder.name;
    }
    return std::nullopt;
}

std::optional<QString> ConversationsWorkspaceModel::filterTitle() const
{
    switch (m_filter.kind) {
    case ConversationFilter::Kind::all:
        return std::nullopt;
    case ConversationFilter::Kind::person:
        for (const ConversationPerson &person : m_engine.directory().people) {
            if (person.id == m_filter.id)
                return person.name;
        }
        // A person who has left the directory gives no title at all, whereas a folder that has
        // gone is titled "Без папки" below.
        return std::nullopt;
    case ConversationFilter::Kind::folder:
        if (!m_filter.id)
            return QStringLiteral("Без папки");
        return folderName(*m_filter.id).value_or(QStringLiteral("Без папки"));
    case ConversationFilter::Kind::unnamed:
        return QStringLiteral("Голоса без имени");
    }
    return std::nullopt;
}

QString ConversationsWorkspaceModel::filterFolderID() const
{
    return m_filter.kind == ConversationFilter::Kind::folder ? m_filter.id.value_or(QString()) : QString();
}

qreal ConversationsWorkspaceModel::maxListWidth() const
{
    // Leaves 460 for the rest of the page and caps the list at 640, but does not go below
    // minimumListWidth. A page 1000 wide gives 540 and one 1400 wide gives 640, unless the minimum
    // is larger.
    return std::max(minimumListWidth, std::min(640.0, double(m_pageWidth) - 460));
}

qreal ConversationsWorkspaceModel::listWidth() const
{
    // A drag in progress replaces the saved width. Clamping happens on reading, so a narrower
    // window shrinks the list without overwriting the saved width, which comes back once there is
    // room.
    const double width = m_draggingWidth.value_or(savedListWidth());
    return std::min(std::max(width, minimumListWidth), double(maxListWidth()));
}

QString ConversationsWorkspaceModel::listWidthValue() const
{
    return QString::number(qRound(listWidth())) + QStringLiteral(" пунктов");
}

QString ConversationsWorkspaceModel::recordButtonSymbol() const
{
    return m_engine.isRecording() ? QStringLiteral("stop.fill") : QStringLiteral("plus");
}

QString ConversationsWorkspaceModel::recordButtonLabel() const
{
    return m_engine.isRecording() ? QStringLiteral("Завершить запись") : QStringLiteral("Новый разговор");
}

bool ConversationsWorkspaceModel::recordButtonEnabled() const
{
    // While a recording runs the button is its stop control, so it stays enabled whatever the
    // other two checks say.
    return m_engine.isRecording() || !(m_engine.ownsAudio() || m_engine.isPreparingAssets());
}

QString ConversationsWorkspaceModel::noticeTitle() const { return m_engine.errorTitle().value_or(QStringLiteral("Не получилось")); }

bool ConversationsWorkspaceModel::noticeRetry() const
{
    // Retrying is offered for a failed load of the assets that is not final, and not while a load
    // is already running.
    return m_engine.assetFailure().has_value() && !m_engine.assetFailureIsFinal() && !m_engine.isPreparingAssets();
}

QString ConversationsWorkspaceModel::emptyFolderTitle() const
{
    // No id means the "Без папки" filter. When that list is empty although conversations exist,
    // they have all been put into folders.
    if (!m_filter.id && !m_engine.records().isEmpty())
        return QStringLiteral("Всё уже по папкам");
    return QStringLiteral("Здесь будут твои разговоры");
}

bool ConversationsWorkspaceModel::emptyFolderHasID() const
{
    return m_filter.kind == ConversationFilter::Kind::folder && m_filter.id.has_value();
}

bool ConversationsWorkspaceModel::emptyFolderCanAdd() const
{
    if (!emptyFolderHasID())
        return false;
    // The comparison is between optionals, so a conversation without a folder also differs from
    // the filter's id and counts as one that can be added.
    return std::any_of(m_engine.records().begin(), m_engine.records().end(),
                       [&](const ConversationRecord &record) { return record.folderID != m_filter.id; });
}

bool ConversationsWorkspaceModel::recordIntoFolderEnabled() const { return !(m_engine.ownsAudio() || m_engine.isPreparingAssets()); }

ConversationsWorkspaceModel::RowContext ConversationsWorkspaceModel::rowContext() const
{
    // Holds what alters the look of rows without touching their records: the query, through
    // highlighting, and the number of icons loaded so far.
    return {trimmedQuery(), m_siteIconsLoaded};
}

ConversationRowsModel::Key ConversationsWorkspaceModel::rowKey(const ConversationRecord &record) const
{
    // Gathers the values whose change means a row must be made again. The status text goes in just
    // for the conversation of the engine's current run, so a progress update touches one row and
    // leaves the rest kept.
    ConversationRowsModel::Key key;
    key.revision = record.revision;
    key.state = record.state;
    key.title = record.title;
    key.duration = record.duration;
    key.turns = record.turns.size();
    if (m_engine.runID() == record.id)
        key.progress = m_engine.status();
    // Part of the key because makeRow() writes the unnamed-voices line for this conversation
    // alone; moving the introduction must update both the old row and the new one.
    key.introduced = m_engine.introduce() == record.id;
    return key;
}

// Returns the kept row while the record's key is unchanged, else makes and keeps a new one. If the
// context has moved on before refresh() has stored it, the row is made for this one call, so the
// cache does not mix rows of two contexts.
ConversationRowsModel::Row ConversationsWorkspaceModel::madeRow(const ConversationRecord &record) const
{
    // Rows kept under another search or appearance are cleared by the next refresh.
    if (m_rowContext != rowContext())
        return makeRow(record);
    const ConversationRowsModel::Key key = rowKey(record);
    auto made = m_madeRows.find(record.id);
    // insert() replaces a value already stored under the id, so an outdated row does not linger
    // beside the new one.
    if (made == m_madeRows.end() || !(made->key == key))
        made = m_madeRows.insert(record.id, MadeRow{key, makeRow(record)});
    return made->row;
}

ConversationRowsModel::Row ConversationsWorkspaceModel::listRow(qsizetype index, const QString &id) const
{
    // The places follow m_filtered; a record asked for past a change is found by its id. The
    // list shares the engine's: reading it must not detach it (a copy of every record).
    const QList<ConversationRecord> &filtered = m_filtered;
    // The index is a hint that the id has to confirm. On a mismatch the engine is asked, and an id
    // it does not know gives an empty row.
    if (index < filtered.size() && filtered.at(index).id == id)
        return madeRow(filtered.at(index));
    if (const auto record = m_engine.record(id))
        return madeRow(*record);
    return {};
}

ConversationRowsModel::Row ConversationsWorkspaceModel::rowFor(const ConversationRecord &record, const QString &section) const
{
    // madeRow() returns a copy, so section and selection are set here without reaching the kept
    // row.
    ConversationRowsModel::Row row = madeRow(record);
    row.id = record.id;
    row.section = section;
    row.selected = selectedRecordIDText() == record.id;
    return row;
}

ConversationRowsModel::Row ConversationsWorkspaceModel::makeRow(const ConversationRecord &record) const
{
    // Leaves section and selected to the callers, as they belong to the place in the list.
    // Whatever is read here beyond the record has to be covered by rowKey() or rowContext();
    // otherwise a kept row would go on showing the old value.
    ConversationRowsModel::Row row;
    row.id = record.id;
    const QString query = trimmedQuery();
    row.titleMarkup = highlightedMarkup(record.title, query);
    // The speaker's label is put in front before highlighting, so a query that occurs in the name
    // is marked there as well.
    if (const auto turn = snippetTurn(record, query)) {
        const ConversationTurn &matched = record.turns[*turn];
        row.snippetMarkup = highlightedMarkup(turnSpeakerLabel(record, matched) + QStringLiteral(": ") + matched.text, query);
    }
    // The engine's status describes its current run, so it is handed on for that conversation
    // alone.
    const bool ofRun = m_engine.runID() == record.id;
    row.meta = conversationMetaText(record, ofRun ? std::optional<QString>(m_engine.status()) : std::nullopt);
    row.recording = record.state == ConversationRecord::State::recording;
    row.ready = record.state == ConversationRecord::State::ready;
    if (record.source) {
        const ConversationSource &source = *record.source;
        row.sourceIsFile = source.bundleID == kImportedFileBundle;
        row.sourceName = conversationSourceTitle(source);
        row.sourceHelp = conversationSourceHelp(source);
        row.sourceSymbol = conversationSourceSymbol(source);
        row.sourceBundle = source.bundleID.value_or(QString());
        row.sourceIcon = conversationSourceIcon(source, m_hooks.favicons);
    }
    row.device = record.device.value_or(QStringLiteral("macos_app"));
    if (row.ready) {
        // Taken as a copy, because speakingOf() returns a reference into a hash that a later
        // insert may rearrange.
        const QList<int> speaking = speakingOf(record);
        QStringList names;
        for (const int speaker : speaking)
            names.append(record.speakerName(speaker));
        // At most four badges are made and the others become a number: six speaking voices give
        // four badges and "+2", while four give no number. The names joined below still cover all
        // of them.
        for (qsizetype i = 0; i < speaking.size() && i < 4; ++i) {
            const int speaker = speaking[i];
            const bool named = record.speakerNames.count(speaker) > 0;
            // An unnamed voice is numbered by its place in speakerOrder, counted from one. Voice 7
            // at index 2 there shows "3"; if the order did not contain it, it would show "8".
            const qsizetype place = record.speakerOrder.indexOf(speaker);
            const QString number = QString::number(place >= 0 ? qint64(place) + 1 : qint64(speaker) + 1);
            row.speakers.append(QVariantMap{{QStringLiteral("label"), named ? personInitials(record.speakerName(speaker)) : number},
                                            {QStringLiteral("filled"), named},
                                            {QStringLiteral("palette"), speakerColorIndex(record, speaker)}});
        }
        if (speaking.size() >= 5)
            row.moreSpeakers = QStringLiteral("+") + QString::number(speaking.size() - 4);
        row.speakersText = names.join(QStringLiteral(", "));
        if (m_engine.introduce() == record.id) {
            // The three word forms are those Russian uses after 1, 2 and 5. With no unnamed voices
            // the text stays empty.
            const qsizetype unnamed = unnamedSpeakers(record).size();
            if (unnamed > 0)
                row.unnamedText = russianCount(unnamed, QStringLiteral("голос без имени"), QStringLiteral("голоса без имени"),
                                               QStringLiteral("голосов без имени"));
        }
    }
    row.hasMenu = isFinished(record);
    return row;
}

// --- filter --------------------------------------------------------------------------------------------

void ConversationsWorkspaceModel::applyFilter(const ConversationFilter &filter, bool showsPerson)
{
    // The explicit selection is dropped with the old filter, so the page moves to the first
    // conversation of the new list, or to the person or voices page when showsPerson is set. These
    // fields must be in place before invalidate(), which reads them.
    m_filter = filter;
    m_selectedID.reset();
    m_showsPerson = showsPerson;
    invalidate();
}

const QList<int> &ConversationsWorkspaceModel::speakingOf(const ConversationRecord &record) const
{
    auto kept = m_speaking.find(record.id);
    // The kept list is reused while revision, number of turns and speaker order agree; otherwise
    // it is computed again and overwritten. The returned reference points into the hash, so do not
    // hold it across a call for another conversation.
    if (kept == m_speaking.end() || kept->revision != record.revision || kept->turns != record.turns.size()
        || kept->speakerOrder != record.speakerOrder)
        kept = m_speaking.insert(record.id, Speaking{record.revision, record.turns.size(), record.speakerOrder, record.speakingSpeakers()});
    return kept->speakers;
}

void ConversationsWorkspaceModel::countSpeakers() const
{
    // One pass over the conversations, kept until the model changes: counting each person
    // apart walks every conversation's turns once per person, and every keystroke rebuilds
    // the popover's rows. The engine's list of unnamed voices copies a conversation per voice;
    // only their number is shown.
    QHash<QString, int> people;
    int unnamed = 0;
    for (const ConversationRecord &record : m_engine.records()) {
        // The set makes a person count once per conversation: if voices 0 and 2 are both linked to
        // the same person, that conversation adds 1 and not 2.
        QSet<QString> linked;
        const bool ready = record.state == ConversationRecord::State::ready;
        for (const int speaker : speakingOf(record)) {
            if (const auto person = record.speakerPeople.find(speaker); person != record.speakerPeople.end())
                linked.insert(person->second);
            // Unnamed voices are counted one by one: a ready conversation with two of them adds 2.
            if (ready && !record.speakerNames.count(speaker))
                ++unnamed;
        }
        for (const QString &person : linked)
            ++people[person];
    }
    // Both results come from the same pass and are stored together, so whichever accessor runs
    // first has done the work for the other.
    m_personCounts = std::move(people);
    m_unnamedVoices = unnamed;
}

const QHash<QString, int> &ConversationsWorkspaceModel::personCounts() const
{
    if (!m_personCounts)
        countSpeakers();
    return *m_personCounts;
}

int ConversationsWorkspaceModel::unnamedVoiceCount() const
{
    if (!m_unnamedVoices)
        countSpeakers();
    return *m_unnamedVoices;
}

const ConversationsWorkspaceModel::FolderCounts &ConversationsWorkspaceModel::folderCounts() const
{
    // Built on first use and kept until engineChanged() resets it. Folders without conversations
    // have no entry; readers use value(), which gives 0 for them.
    if (!m_folderCounts) {
        FolderCounts counts;
        for (const ConversationRecord &record : m_engine.records()) {
            if (record.folderID)
                ++counts.inFolder[*record.folderID];
            else
                ++counts.inNone;
        }
        m_folderCounts = std::move(counts);
    }
    return *m_folderCounts;
}

void ConversationsWorkspaceModel::rebuildFilterEntries()
{
    using Entry = ConversationEntriesModel::Entry;
    // Builds the popover in one of two shapes. With an empty query it lists the entry for all
    // conversations, people, folders, the no-folder entry, unnamed voices if there are some, and
    // the manage row. With text in the query it lists matching people and folders, and adds the
    // manage row just when nothing matched.
    const ConversationDirectory &directory = m_engine.directory();
    const QString query = textrules::trimmedSpacesAndTabs(m_filterQuery);
    const bool browsing = query.isEmpty();
    const auto matchesQuery = [&](const QString &name) { return browsing || name.contains(query, Qt::CaseInsensitive); };

    struct Counted {
        ConversationPerson person;
        int count = 0;
    };
    QList<Counted> people;
    const QHash<QString, int> &counts = personCounts();
    for (const ConversationPerson &person : directory.people) {
        if (matchesQuery(person.name))
            people.append({person, counts.value(person.id)});
    }
    // The people with the most conversations come first. The sort is stable, so equal counts keep
    // the directory's order and a rebuild does not shuffle them.
    std::stable_sort(people.begin(), people.end(), [](const Counted &a, const Counted &b) { return a.count > b.count; });
    QList<ConversationFolder> folders;
    for (const ConversationFolder &folder : directory.folders) {
        if (matchesQuery(folder.name))
            folders.append(folder);
    }

    // Six or more people are cut to the first five until the list is expanded. A search is not
    // cut, so a match in sixth place still shows.
    const bool collapsed = browsing && directory.people.size() > 5 && !m_allPeopleShown;
    QList<Entry> entries;
    const auto header = [&](const QString &title) { entries.append(Entry{QStringLiteral("header"), title}); };
    if (browsing)
        entries.append(Entry{QStringLiteral("all"), QStringLiteral("Все разговоры"), {}, int(m_engine.records().size()),
                             m_filter.kind == ConversationFilter::Kind::all});
    if (!people.isEmpty())
        header(collapsed ? QStringLiteral("Чаще всего") : QStringLiteral("Люди"));
    for (qsizetype i = 0; i < people.size() && (!collapsed || i < 5); ++i) {
        const ConversationPerson &person = people[i].person;
        Entry entry{QStringLiteral("person"), person.name, {}, people[i].count, m_filter == ConversationFilter::person(person.id)};
        // The colour is derived from the id and not from the name, so renaming a person keeps it.
        entry.palette = stableNameHash(person.id) % conversationPaletteSize;
        entry.initials = personInitials(person.name);
        entry.value = person.id;
        entries.append(entry);
    }
    // The same bound as the collapse above: the toggle is there whenever more than five people
    // exist, and it stays after expanding so that the list can be folded again. Folded, it carries
    // the number of people; expanded, -1.
    if (browsing && directory.people.size() >= 6)
        entries.append(Entry{QStringLiteral("toggle"), m_allPeopleShown ? QStringLiteral("Скрыть") : QStringLiteral("Все люди"),
                             m_allPeopleShown ? QStringLiteral("chevron.up") : QStringLiteral("chevron.right"),
                             m_allPeopleShown ? -1 : int(directory.people.size())});
    // While browsing, the header stands even if there are no folders, because the no-folder entry
    // follows under it.
    if (browsing || !folders.isEmpty())
        header(QStringLiteral("Папки"));
    for (const ConversationFolder &folder : std::as_const(folders)) {
        Entry entry{QStringLiteral("folder"), folder.name, folder.symbol.value_or(QStringLiteral("folder")),
                    folderCounts().inFolder.value(folder.id), m_filter == ConversationFilter::folder(folder.id)};
        entry.palette = folderColorIndex(folder.color).value_or(-1);
        entry.value = folder.id;
        entries.append(entry);
    }
    if (browsing) {
        entries.append(Entry{QStringLiteral("noFolder"), QStringLiteral("Без папки"), QStringLiteral("tray"),
                             folderCounts().inNone, m_filter == ConversationFilter::folder(std::nullopt)});
        const int voices = unnamedVoiceCount();
        if (voices > 0) {
            header(QStringLiteral("Без имени"));
            entries.append(Entry{QStringLiteral("unnamed"), QStringLiteral("Голоса без имени"),
                                 QStringLiteral("person.crop.circle.badge.questionmark"), int(voices),
                                 m_filter.kind == ConversationFilter::Kind::unnamed});
        }
    }
    const bool nothing = !browsing && people.isEmpty() && folders.isEmpty();
    if (browsing || nothing) {
        entries.append(Entry{QStringLiteral("divider")});
        if (nothing)
            entries.append(Entry{QStringLiteral("nothing"), QStringLiteral("Ничего не нашлось")});
        entries.append(Entry{QStringLiteral("manage"), QStringLiteral("Управлять папками…"), QStringLiteral("folder.badge.gearshape")});
    }
    m_filterEntries.setEntries(std::move(entries));
}

void ConversationsWorkspaceModel::chooseFilterEntry(int index)
{
    if (index < 0 || index >= m_filterEntries.count())
        return;
    // A copy, because the branches below rebuild m_filterEntries, which would leave a reference
    // dangling.
    const ConversationEntriesModel::Entry entry = m_filterEntries.entries()[index];
    // Closing goes through setFilterShown(), which also resets the popover's query and expansion.
    // Headers, dividers and the "nothing" line match none of the branches below, so choosing them
    // has no effect.
    const auto choose = [&](const ConversationFilter &filter, bool showsPerson) {
        setFilterShown(false);
        applyFilter(filter, showsPerson);
    };
    if (entry.kind == QLatin1String("all"))
        choose(ConversationFilter::all(), false);
    else if (entry.kind == QLatin1String("person"))
        choose(ConversationFilter::person(entry.value), true);
    else if (entry.kind == QLatin1String("folder"))
        choose(ConversationFilter::folder(entry.value), false);
    else if (entry.kind == QLatin1String("noFolder"))
        choose(ConversationFilter::folder(std::nullopt), false);
    else if (entry.kind == QLatin1String("unnamed"))
        choose(ConversationFilter::unnamed(), true);
    else if (entry.kind == QLatin1String("toggle"))
        toggleAllPeople();
    else if (entry.kind == QLatin1String("manage"))
        manageFolders();
}

void ConversationsWorkspaceModel::toggleAllPeople()
{
    m_allPeopleShown = !m_allPeopleShown;
    // The popover stays open and the conversations are untouched, so rebuilding its entries is
    // enough.
    rebuildFilterEntries();
    publish();
}

void ConversationsWorkspaceModel::manageFolders()
{
    // The popover is closed before the folders sheet is shown, so the two do not stand open
    // together.
    setFilterShown(false);
    setFoldersShown(true);
}

void ConversationsWorkspaceModel::showAllConversations() { applyFilter(ConversationFilter::all(), false); }

// --- list -------------------------------------------------------------------------------------------------

void ConversationsWorkspaceModel::selectRecord(const QString &id)
{
    // The id is not checked here; selectedRecord() passes over one the engine does not have. The
    // filter is unchanged, so refresh() suffices.
    m_selectedID = id;
    m_showsPerson = false;
    refresh();
}

bool ConversationsWorkspaceModel::openMenu(const QString &id)
{
    const auto record = m_engine.record(id);
    // An unknown or unfinished conversation is refused before the state is touched, so a menu
    // already open stays as it was.
    if (!record || !isFinished(*record))
        return false;
    m_menuID = id;
    // A newly opened menu starts at its first level, even if the previous one was left in the list
    // of folders.
    m_menuMoving = false;
    rebuildMenuEntries();
    publish();
    return true;
}

void ConversationsWorkspaceModel::closeMenu()
{
    // Both are tested because choosing a folder drops the id but leaves m_menuMoving set.
    if (!m_menuID && !m_menuMoving)
        return;
    m_menuID.reset();
    m_menuMoving = false;
    rebuildMenuEntries();
    publish();
}

void ConversationsWorkspaceModel::rebuildMenuEntries()
{
    using Entry = ConversationEntriesModel::Entry;
    QList<Entry> entries;
    // The record is looked up at each rebuild. If the engine no longer returns it while the menu
    // is open, neither branch runs and the menu becomes empty.
    const auto record = m_menuID ? m_engine.record(*m_menuID) : std::nullopt;
    if (record && !m_menuMoving) {
        entries.append(Entry{QStringLiteral("rename"), QStringLiteral("Переименовать"), QStringLiteral("pencil")});
        if (record->summary)
            entries.append(Entry{QStringLiteral("shareSummary"), QStringLiteral("Поделиться итогами"), QStringLiteral("square.and.arrow.up")});
        // Sharing the dialogue needs at least one turn with words; a conversation whose turns have
        // none does not get the entry.
        if (std::any_of(record->turns.begin(), record->turns.end(), [](const ConversationTurn &turn) { return turn.wordCount > 0; }))
            entries.append(Entry{QStringLiteral("shareDialogue"), QStringLiteral("Поделиться диалогом"), QStringLiteral("text.bubble")});
        entries.append(Entry{QStringLiteral("move"), QStringLiteral("Переместить в папку"), QStringLiteral("folder")});
        entries.append(Entry{QStringLiteral("divider")});
        Entry remove{QStringLiteral("delete"), QStringLiteral("Удалить разговор"), QStringLiteral("trash")};
        // Deleting is disabled, not hidden, while the engine's run belongs to this conversation;
        // chooseMenuEntry() refuses disabled entries as well.
        remove.enabled = m_engine.runID() != record->id;
        entries.append(remove);
    } else if (record) {
        entries.append(Entry{QStringLiteral("back"), QStringLiteral("Назад"), QStringLiteral("chevron.left")});
        entries.append(Entry{QStringLiteral("divider")});
        // "Без папки" is a folder of its own with an empty id: the absence of a folder.
        Entry none{QStringLiteral("folder"), QStringLiteral("Без папки"), QStringLiteral("tray"), -1, !record->folderID.has_value()};
        // Highlighted when the conversation has no folder. Its empty value is what
        // chooseMenuEntry() turns back into the absence of a folder.
        entries.append(none);
        for (const ConversationFolder &folder : m_engine.directory().folders) {
            Entry entry{QStringLiteral("folder"), folder.name, folder.symbol.value_or(QStringLiteral("folder")), -1,
                        record->folderID == folder.id};
            entry.palette = folderColorIndex(folder.color).value_or(-1);
            entry.value = folder.id;
            entries.append(entry);
        }
    }
    m_menuEntries.setEntries(std::move(entries));
}

void ConversationsWorkspaceModel::chooseMenuEntry(int index)
{
    if (index < 0 || index >= m_menuEntries.count() || !m_menuID)
        return;
    // The entry and the record are copied before the menu goes: dropMenu() empties the entries and
    // the id, while the steps after it still use both.
    const ConversationEntriesModel::Entry entry = m_menuEntries.entries()[index];
    const auto record = m_engine.record(*m_menuID);
    if (!record || !entry.enabled)
        return;
    const auto dropMenu = [this] {
        // Reset before the rebuild, which goes by this id and leaves the menu empty without it.
        m_menuID.reset();
        rebuildMenuEntries();
    };
    // The text is captured by value, since the call runs on a later turn of the event loop, when
    // the record is gone. With this as the context object, the call is discarded if the page is
    // destroyed first.
    const auto share = [this](const QString &text) {
        // The picker opens once the menu has gone.
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (m_hooks.shareText)
                    m_hooks.shareText(text);
            },
            Qt::QueuedConnection);
    };
    if (entry.kind == QLatin1String("rename")) {
        dropMenu();
        // The rename holds an id of its own, so it goes on after the menu has closed.
        m_renaming = Renaming{record->id, record->title};
    } else if (entry.kind == QLatin1String("shareSummary")) {
        dropMenu();
        share(record->summaryShareText());
    } else if (entry.kind == QLatin1String("shareDialogue")) {
        dropMenu();
        share(record->dialogueText());
    } else if (entry.kind == QLatin1String("move")) {
        // Moving and going back switch levels inside the open menu, so m_menuID stays set.
        m_menuMoving = true;
        rebuildMenuEntries();
    } else if (entry.kind == QLatin1String("back")) {
        m_menuMoving = false;
        rebuildMenuEntries();
    } else if (entry.kind == QLatin1String("delete")) {
        dropMenu();
        play(int(controls::InterfaceSound::trash));
        // The toast is not raised here; followTrashed() takes it from the engine's trashed entry.
        m_engine.moveToTrash(record->id);
    } else if (entry.kind == QLatin1String("folder")) {
        dropMenu();
        m_engine.moveToFolder(record->id, entry.value.isEmpty() ? std::nullopt : std::optional<QString>(entry.value));
    }
    publish();
}

void ConversationsWorkspaceModel::saveRename(const QString &text)
{
    if (!m_renaming)
        return;
    // The id is copied and the rename ended before the engine is called, so a changed signal sent
    // from within rename() already finds the editor closed.
    const QString id = m_renaming->id;
    m_renaming.reset();
    m_engine.rename(id, text);
    publish();
}

void ConversationsWorkspaceModel::cancelRename()
{
    if (!m_renaming)
        return;
    m_renaming.reset();
    publish();
}

void ConversationsWorkspaceModel::rebuildFolderEntries()
{
    using Entry = ConversationEntriesModel::Entry;
    QList<Entry> entries;
    for (const ConversationFolder &folder : m_engine.directory().folders) {
        Entry entry{QStringLiteral("folder"), folder.name, folder.symbol.value_or(QStringLiteral("folder")),
                    folderCounts().inFolder.value(folder.id)};
        // palette holds the index that folderColorIndex() makes of the stored colour, and
        // colorIndex the stored number itself; in both, -1 means none.
        entry.palette = folderColorIndex(folder.color).value_or(-1);
        entry.value = folder.id;
        entry.note = folder.note.value_or(QString());
        entry.colorIndex = folder.color.value_or(-1);
        entries.append(entry);
    }
    m_folderEntries.setEntries(std::move(entries));
}

// --- detail -----------------------------------------------------------------------------------------------

void ConversationsWorkspaceModel::openFromPerson(const QString &id, double moment)
{
    m_selectedID = id;
    m_showsPerson = false;
    // A negative moment names no place, and the conversation is merely selected. Zero is a real
    // place, the very beginning, and is passed on.
    if (moment >= 0)
        m_engine.openConversation(id, QString(), moment, false);
    refresh();
}

void ConversationsWorkspaceModel::nameVoices(const QString &id)
{
    // Selected before the engine is asked to open it, so the page already stands on this
    // conversation if a route change comes back through engineChanged().
    m_selectedID = id;
    m_showsPerson = false;
    refresh();
    m_engine.openConversation(id);
}

// --- header -----------------------------------------------------------------------------------------------

std::function<QCoro::Task<>()> ConversationsWorkspaceModel::preparation() const
{
    // The hook is copied into the returned function and passed on to awaitGuard() by value, so the
    // preparation depends neither on this object nor on the lambda while it waits.
    auto guard = m_hooks.ensureDictationIdle;
    return [guard] { return awaitGuard(guard); };
}

void ConversationsWorkspaceModel::pressRecordButton()
{
    // The condition that disables the button is tested here too. When idle, a press opens or
    // closes the add popover and does not start a recording by itself.
    if (!recordButtonEnabled())
        return;
    if (m_engine.isRecording())
        toggleRecording();
    else
        setAddShown(!m_addShown);
}

void ConversationsWorkspaceModel::toggleRecording()
{
    setAddShown(false);
    if (m_engine.isRecording())
        m_engine.stopRecording(QString(), {});
    else
        startRecording();
}

void ConversationsWorkspaceModel::startRecording() { m_engine.startRecording(preparation(), std::nullopt); }

void ConversationsWorkspaceModel::recordIntoFolder()
{
    // Without a folder id there is nowhere to file the recording, so nothing starts. Otherwise the
    // filter's id goes with the request, where startRecording() sends none.
    if (!emptyFolderHasID())
        return;
    m_engine.startRecording(preparation(), m_filter.id);
}

void ConversationsWorkspaceModel::openAudioFile()
{
    setAddShown(false);
    // Readiness is read afresh before it is tested, as it may have changed since the last look. If
    // the assets are not ready, a failure with an explanation is set and importing stays off.
    m_engine.refreshAssetsReady();
    if (m_engine.assetsReady())
        setImporting(true);
    else
        m_engine.setFailure(QStringLiteral("Подготовь разговоры"),
                            QStringLiteral("Сначала загрузи пакет разговоров. После этого можно выбрать аудиофайл."));
}

void ConversationsWorkspaceModel::importFile(const QString &path)
{
    // Importing ends before the engine gets the path, for a chosen file and a dropped one alike.
    setImporting(false);
    m_engine.importFile(path, {});
}

QString ConversationsWorkspaceModel::importableDrop(const QList<QUrl> &urls) const
{
    QStringList paths;
    for (const QUrl &url : urls) {
        // URLs that are not local files are left out before the paths are judged, and an empty
        // result means that nothing in the drop can be imported.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    // The vesko:: qualifier is needed because the member of the same name would otherwise hide the
    // free function.
    return vesko::importableDrop(paths).value_or(QString());
}

bool ConversationsWorkspaceModel::dropFiles(const QList<QUrl> &urls)
{
    // The result tells the caller whether the drop was taken; a refused one changes nothing.
    const QString path = importableDrop(urls);
    if (path.isEmpty())
        return false;
    importFile(path);
    return true;
}

// --- search -----------------------------------------------------------------------------------------------

void ConversationsWorkspaceModel::pressMagnifier()
{
    // An open search without text is closed by the magnifier. With text in it, the press gives the
    // field the focus again and keeps the query.
    if (m_searching && m_searchQuery.isEmpty()) {
        closeSearch();
        return;
    }
    searchCommand();
}

void ConversationsWorkspaceModel::searchCommand()
{
    if (!m_searching) {
        m_searching = true;
        invalidate();
    }
    // The flag stays set until prepareSearch() finishes, so repeated commands ask for the focus
    // without starting a second chain of slices.
    if (!m_searchPreparing) {
        m_searchPreparing = true;
        m_searchPrepared = 0;
        QMetaObject::invokeMethod(this, &ConversationsWorkspaceModel::prepareSearch, Qt::QueuedConnection);
    }
    // Queued, so the request goes out after the current handler has returned, when the field that
    // m_searching brings up has had a chance to appear.
    QMetaObject::invokeMethod(this, &ConversationsWorkspaceModel::searchFocusRequested, Qt::QueuedConnection);
}

void ConversationsWorkspaceModel::prepareSearch()
{
    // A slice of about a frame's work per turn of the event loop; records that change meanwhile
    // are folded again when searched.
    constexpr qsizetype slice = 100;
    const QList<ConversationRecord> &records = m_engine.records();
    // With 250 records the slices end at 100, 200 and 250. If the list has meanwhile shrunk below
    // m_searchPrepared, the loop does nothing and the check below ends the work.
    const qsizetype end = std::min(records.size(), m_searchPrepared + slice);
    for (; m_searchPrepared < end; ++m_searchPrepared)
        m_search.prepare(records.at(m_searchPrepared));
    // A closed search stops the chain at its next slice. Releasing the flag lets a later
    // searchCommand() start over from the first record.
    if (!m_searching || m_searchPrepared >= records.size()) {
        m_searchPreparing = false;
        return;
    }
    QMetaObject::invokeMethod(this, &ConversationsWorkspaceModel::prepareSearch, Qt::QueuedConnection);
}

void ConversationsWorkspaceModel::closeSearch()
{
    // Text and state are both reset before the one invalidate(), so the list is filtered once.
    m_searchQuery.clear();
    m_searching = false;
    invalidate();
}

void ConversationsWorkspaceModel::clearSearch()
{
    m_searchQuery.clear();
    invalidate();
    // The search stays open, so the focus can be asked for at once, without the queue that
    // searchCommand() uses.
    Q_EMIT searchFocusRequested();
}

void ConversationsWorkspaceModel::searchFocusChanged(bool focused)
{
    // Losing the focus closes a search that has no text. With text it stays open, since the list
    // is still narrowed by it.
    if (!focused && m_searching && m_searchQuery.isEmpty()) {
        m_searching = false;
        invalidate();
    }
}

// --- divider ----------------------------------------------------------------------------------------------

void ConversationsWorkspaceModel::dragDivider(qreal translation)
{
    // The translation counts from the start of the drag, so the starting width is remembered once.
    // From 300, translations of 10 and then 25 give 310 and 325, not 335, as long as the limits
    // allow.
    if (!m_dragStartWidth)
        m_dragStartWidth = listWidth();
    m_draggingWidth = std::min(std::max(*m_dragStartWidth + translation, minimumListWidth), double(maxListWidth()));
    publish();
}

void ConversationsWorkspaceModel::endDividerDrag()
{
    // The width is stored once, when the drag ends, and an end without a drag writes nothing. The
    // live value is reset after that, so listWidth() passes from one to the other without a jump.
    if (m_draggingWidth)
        m_settings.setValue(listWidthKey(), *m_draggingWidth);
    m_draggingWidth.reset();
    m_dragStartWidth.reset();
    publish();
}

void ConversationsWorkspaceModel::incrementListWidth()
{
    // Steps from the width on screen and not from the stored one, so a press takes effect even
    // when the stored width lies beyond the limits.
    m_settings.setValue(listWidthKey(), std::min(double(listWidth()) + 20, double(maxListWidth())));
    publish();
}

void ConversationsWorkspaceModel::decrementListWidth()
{
    // The lower bound is enough: listWidth() is already within the maximum, and a step down cannot
    // exceed it.
    m_settings.setValue(listWidthKey(), std::max(double(listWidth()) - 20, minimumListWidth));
    publish();
}

// --- folders sheet and onboarding ---------------------------------------------------------------------

QVariantList ConversationsWorkspaceModel::folderSwatches() const
{
    QVariantList swatches;
    for (int i = 0; i <= conversationPaletteSize; ++i)
        swatches.append(i);
    return swatches;
}

QString ConversationsWorkspaceModel::createFolder()
{
    const auto folder = m_engine.createFolder(newFolderName(m_engine.directory().folders));
    // An empty id tells the caller that the engine made no folder.
    return folder ? folder->id : QString();
}

QString ConversationsWorkspaceModel::commitFolder(const QString &id, const QString &name, const QString &note)
{
    // Returns the name the row should show afterwards. For a folder that has gone meanwhile, the
    // typed text is handed back and nothing is written.
    const auto stored = m_engine.directory().folder(id);
    if (!stored)
        return name;
    // A name of spaces and tabs alone falls back to the stored one, so emptying the field does not
    // take the folder's name away.
    const QString kept = textrules::trimmedSpacesAndTabs(name).isEmpty() ? stored->name : name;
    if (kept != stored->name)
        m_engine.renameFolder(id, kept);
    // An absent note compares equal to an empty one, so leaving the field blank causes no write.
    if (note != stored->note.value_or(QString()))
        m_engine.saveFolder(id, note, std::nullopt, std::nullopt);
    // The model keeps names trimmed: the row shows what it stored.
    const auto now = m_engine.directory().folder(id);
    return now ? now->name : kept;
}

void ConversationsWorkspaceModel::saveFolderLook(const QString &id, const QString &symbol, int color)
{
    // Plain values come in, and an empty symbol or a negative colour becomes an absent argument
    // here. Colour 0 is passed on as a colour.
    m_engine.saveFolder(id, std::nullopt, symbol.isEmpty() ? std::nullopt : std::optional<QString>(symbol),
                        color < 0 ? std::nullopt : std::optional<int>(color));
}

QString ConversationsWorkspaceModel::packDetail() const
{
    // The order matters: the status of a running load outranks readiness, and readiness outranks a
    // failure still on record.
    if (m_engine.isPreparingAssets())
        return m_engine.status();
    if (m_engine.assetsReady())
        return QStringLiteral("Готово");
    if (const auto &failure = m_engine.assetFailure())
        return *failure;
    return QStringLiteral("Загрузим один раз, дальше всё работает без интернета");
}

bool ConversationsWorkspaceModel::onboardingActionsEnabled() const
{
    return m_engine.assetsReady() && !m_engine.ownsAudio() && !m_engine.isPreparingAssets();
}

void ConversationsWorkspaceModel::onboardingShown()
{
    m_engine.refreshAssetsReady();
    // The microphone's answer may come after this returns, so its text can change while the card
    // is already visible; the call audio status is read at once.
    m_permissions->readMicrophone();
    m_permissions->refresh();
}

QString ConversationsWorkspaceModel::packButton() const
{
    // Empty when a press could achieve nothing: a load is running, the pack is there, or the
    // failure is final.
    if (m_engine.isPreparingAssets() || m_engine.assetsReady() || m_engine.assetFailureIsFinal())
        return {};
    return m_engine.assetFailure() ? QStringLiteral("Повторить") : QStringLiteral("Загрузить");
}

// --- toast and notice -------------------------------------------------------------------------------------

void ConversationsWorkspaceModel::followTrashed()
{
    // Keeps the toast in step with the engine's trashed entry. This runs on each engine change, so
    // without the comparison an unrelated change would restart the countdown.
    const std::optional<ConversationTrashed> &current = m_engine.trashed();
    if (current == m_toastEntry)
        return;
    // A second deletion takes the place of the first, whose timer must be cancelled before its
    // handle is overwritten; left running, it would still fire for the earlier entry.
    if (m_toastTimer)
        m_clock.cancel(*m_toastTimer);
    m_toastTimer.reset();
    m_toastEntry = current;
    if (!current)
        return;
    // A copy for the timer, as the engine may hold another entry by the time it fires.
    const ConversationTrashed entry = *current;
    m_toastTimer = m_clock.schedule(seconds(toastSeconds), this, [this, entry] {
        // The handle is dropped first, because clearTrashed() can lead back into followTrashed(),
        // which would otherwise cancel a timer that has already fired.
        m_toastTimer.reset();
        m_engine.clearTrashed(entry);
    });
}

void ConversationsWorkspaceModel::undoTrash()
{
    // Copied from the engine, so the entry is still at hand for clearTrashed() after setArchived()
    // has run. With nothing in the trash, the call does nothing and makes no sound.
    const auto entry = m_engine.trashed();
    if (!entry)
        return;
    play(int(controls::InterfaceSound::restore));
    m_engine.setArchived(entry->record);
    m_engine.clearTrashed(*entry);
}

void ConversationsWorkspaceModel::play(int effect)
{
    if (m_hooks.sounds)
        m_hooks.sounds->play(controls::InterfaceSound(effect), 0.6f);
}

void ConversationsWorkspaceModel::dismissNotice()
{
    if (m_engine.error())
        m_engine.setError(std::nullopt);
}

void ConversationsWorkspaceModel::retryNotice()
{
    // Read before the notice is dismissed, since clearing the error may change the engine state
    // this answer depends on.
    const bool retry = noticeRetry();
    dismissNotice();
    if (retry)
        m_engine.prepareAssets();
}

void ConversationsWorkspaceModel::setPageShown(bool shown)
{
    if (shown)
        return;
    // Leaving the page ends the toast and with it the chance to undo.
    if (const auto entry = m_engine.trashed())
        m_engine.clearTrashed(*entry);
}

QUrl ConversationsWorkspaceModel::importFolder() { return QUrl::fromLocalFile(paths::dialogFolder(paths::DialogContent::Recordings)); }

} // namespace vesko

#include "moc_conversationsworkspacemodel.cpp"
