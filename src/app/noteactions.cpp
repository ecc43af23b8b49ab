// Note actions of the notes workspace routed to the services: move to the trash, copy the text,
// share the text.
#include "appmodel.h"

#include <notes/notetexts.h>
#include <controls/shareanchor.h>
#include <text/insertion/clipboardcopy.h>
#include <transcripts/cache/transcriptioncache.h>

#include <QPointer>

#include <algorithm>

namespace vesko::app {

// The note is taken by value, so the coroutine keeps its own copy while suspended. Success shows
// nothing here; a failure sets an error only while the same account is still open.
QCoro::Task<> AppModel::moveNoteToTrash(SharedTranscriptSnapshot note)
{
    QPointer<AppModel> weak(this);
    const auto revision = m_services.transcripts->currentAccountRevision();
    if (!revision)
        co_return;
    DictationHistoryService *manager = m_services.transcripts.get();
    bool failed = false;
    try {
        // The model may be gone once this resumes, so from here on its members are reached only
        // through the guarded pointer.
        co_await manager->moveToTrash(note.id);
    } catch (...) {
        failed = true;
    }
    // After an account change the failure belongs to nobody.
    if (!failed || !weak || !weak->m_services.transcripts->isCurrentAccountRevision(*revision))
        co_return;
    weak->setErrorShownInOverlay(std::nullopt);
    weak->setLastError(QString::fromUtf8(kTrashFailedMessage));
}

void AppModel::copyNoteText(const SharedTranscriptSnapshot &note)
{
    copyToClipboard(notes::notePreviewText(note), std::nullopt);
}

void AppModel::copyLastText()
{
    // A missing or blank text, such as three spaces, leaves the clipboard untouched. Trimming
    // serves this test only: the copy and the rich text lookup both use the text as it stands.
    const std::optional<QString> &last = lastTranscript();
    if (!last || last->trimmed().isEmpty())
        return;
    const TranscriptionCache &cache = m_services.transcriptionCache ? *m_services.transcriptionCache : lastTranscriptionCache();
    copyToClipboard(*last, cache.richTextFor(*last));
}

bool AppModel::copyToClipboard(const QString &text, const std::optional<QByteArray> &richText, bool withSound)
{
    bool written = false;
    // The result starts as false, so a model without a clipboard service reports that nothing was
    // written.
    if (auto &clipboard = m_services.clipboard)
        written = copyTextToClipboard(*clipboard, text, richText, m_services.waylandCopy);
    if (withSound && soundEnabled() && m_services.sounds)
        m_services.sounds->play(InterfaceSound::copy, controls::copySoundVolume(soundVolume()));
    return written;
}

void AppModel::shareText(const QString &text)
{
    SharePicker *picker = m_services.sharePicker.get();
    if (!picker)
        return;
    // The anchor is computed from these bounds, so without them no picker is shown.
    const auto bounds = picker->contentBounds();
    if (!bounds)
        return;
    picker->show(text, controls::textShareAnchor(*bounds, picker->isFlipped()));
}

} // namespace vesko::app
