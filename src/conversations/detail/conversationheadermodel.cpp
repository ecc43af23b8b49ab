/*
 * Turns the page's current conversation and the engine's state into the values the header shows.
 * Most getters compute their value on each call and fetch the record anew, so no pointer to a
 * record is kept here. The meta text, the source icon and the folder list are the exception: they
 * are stored, and change only in refresh() or refreshIcon(). The page therefore has to refresh
 * first and call announce() after, or the notify signals miss the new values.
 */
#include "conversationheadermodel.h"

#include "conversationdetail.h"

#include <conversations/records/conversationdisplay.h>
#include <conversations/records/conversationtexts.h>
#include <conversations/views/favicons.h>
#include <conversations/views/workspacehelpers.h>

#include <QTimeZone>

#include <algorithm>

namespace vesko {

// Only the reference is stored, so the page must outlive this object. Nothing is read from the
// page yet: the stored values stay empty until the first refresh().
ConversationHeaderModel::ConversationHeaderModel(const ConversationDetail &page, QObject *parent)
    : QObject(parent)
    , m_page(page)
{
}

QString ConversationHeaderModel::title() const
{
    const ConversationRecord *record = m_page.current();
    return record ? record->title : QString();
}

QString ConversationHeaderModel::device() const
{
    const ConversationRecord *record = m_page.current();
    // A missing conversation and one without a recorded device give the same fallback.
    return record && record->device ? *record->device : QStringLiteral("macos_app");
}

QString ConversationHeaderModel::sourceName() const
{
    const ConversationRecord *record = m_page.current();
    return record && record->source ? conversationSourceTitle(*record->source) : QString();
}

QString ConversationHeaderModel::sourceHelp() const
{
    const ConversationRecord *record = m_page.current();
    return record && record->source ? conversationSourceHelp(*record->source) : QString();
}

QString ConversationHeaderModel::sourceSymbol() const
{
    const ConversationRecord *record = m_page.current();
    return record && record->source ? conversationSourceSymbol(*record->source) : QString();
}

QString ConversationHeaderModel::copyHelp() const
{
    // Follows the page's mode and not the record, so a switch of mode has to be announced too.
    return m_page.mode() == ConversationDetail::Mode::dialog ? QStringLiteral("Скопировать диалог")
                                                             : QStringLiteral("Скопировать итоги");
}

bool ConversationHeaderModel::shareEnabled() const
{
    const ConversationRecord *record = m_page.current();
    // One turn with words is enough. With no turns at all any_of gives false, so an empty
    // conversation cannot be shared.
    return record && std::any_of(record->turns.begin(), record->turns.end(), [](const auto &t) { return t.wordCount != 0; });
}

bool ConversationHeaderModel::pipelineBusy() const
{
    const ConversationsModel *engine = m_page.engine();
    // Concerns the engine as a whole: work on another conversation also holds back refreshing and
    // reprocessing this one.
    return engine && (engine->ownsAudio() || engine->isPreparingAssets());
}

bool ConversationHeaderModel::refreshEnabled() const
{
    const ConversationRecord *record = m_page.current();
    // A summary run blocks this only for its own conversation; runs of other records do not count.
    return record && !pipelineBusy() && !m_page.engine()->summaryJobs().isRunning(record->id);
}

bool ConversationHeaderModel::reprocessEnabled() const
{
    const ConversationRecord *record = m_page.current();
    // Reprocessing needs the recording, so a record listed as without audio is refused. A running
    // summary does not block it.
    return record && !pipelineBusy() && !m_page.engine()->withoutAudio().contains(record->id);
}

bool ConversationHeaderModel::countOffered() const
{
    const ConversationsModel *engine = m_page.engine();
    return engine && engine->splitsBySpeakerCount();
}

QString ConversationHeaderModel::audioUnavailableText() const
{
    const ConversationRecord *record = m_page.current();
    return record ? conversationAudioAvailabilityText(*record) : QString();
}

QVariantList ConversationHeaderModel::readFolders() const
{
    QVariantList list;
    const ConversationRecord *record = m_page.current();
    const ConversationsModel *engine = m_page.engine();
    if (!record || !engine)
        return list;
    // An unfiled conversation gets the empty id, which is also the id of the first row below, so
    // that row becomes the current one.
    const QString currentFolder = record->folderID.value_or(QString());
    auto row = [&](const QString &id, const QString &name, const QString &symbol, int color) {
        list.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("symbol"), symbol},
                                {QStringLiteral("color"), color},
                                {QStringLiteral("current"), currentFolder == id}});
    };
    // The colour -1 stands for "none set", as it does for a folder without a colour.
    row(QString(), QStringLiteral("Без папки"), QStringLiteral("tray"), -1);
    for (const ConversationFolder &folder : engine->directory().folders) {
        // A folder with an empty id would share it with the "no folder" row, and both would be
        // marked current for an unfiled conversation.
        if (!folder.id.isEmpty())
            row(folder.id, folder.name, folder.symbol.value_or(QStringLiteral("folder")), folder.color.value_or(-1));
    }
    return list;
}

void ConversationHeaderModel::refresh()
{
    QVariantList folders = readFolders();
    if (folders != m_folders)
        m_folders = std::move(folders);
    const ConversationRecord *record = m_page.current();
    // Depends on the page's clock and the system time zone as well as on the record, so it can go
    // stale while the record stays the same.
    m_metaText = record ? ConversationDetail::metaText(*record, m_page.now(), QTimeZone::systemTimeZone()) : QString();
    refreshIcon();
}

void ConversationHeaderModel::refreshIcon()
{
    const ConversationRecord *record = m_page.current();
    // Losing the conversation or its source clears the icon, so the previous conversation's icon
    // does not linger.
    m_sourceIcon = record && record->source ? conversationSourceIcon(*record->source, &Favicons::shared()) : QString();
}

} // namespace vesko

#include "moc_conversationheadermodel.cpp"
