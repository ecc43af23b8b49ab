// A dictation while the service cannot be reached: the recording is kept as a draft marked
// for the automatic retry and the failure notice is shown; a retry while the service is still
// down fails silently and keeps the draft queued; once the service is back, the next automatic
// retry uploads the kept recording and keeps its text in the history. A retry never pastes:
// the field that had the focus stays as the user left it.
#include "e2esupport.h"

#include <algorithm>

using namespace vesko;
using namespace vesko::e2e;

namespace {
const QString kFailureTitle = QStringLiteral("Не удалось обработать");
const QString kFailureAction = QStringLiteral("Открыть Vesko");
// The service refuses the connection before anything is sent: the notice says that it could
// not be reached (not that the result is open), and that the recording is kept for the retry.
const QString kUnconfirmed =
    QStringLiteral("Не удалось подключиться к серверу Vesko. Запись сохранена для повтора в разделе «Заметки».");
} // namespace

TEST(NetworkCut, TheKeptRecordingIsDeliveredByTheAutomaticRetryOnceTheServiceIsBack)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    AppProcess &app = *desktop.app();
    DraftWatcher drafts(DictationDesktop::owner());

    const QString text = QStringLiteral("Связь вернулась, текст сохранён.");
    desktop.service().setTranscript(text, QStringLiteral("связь вернулась текст сохранён"));
    desktop.service().stop();

    const auto run = desktop.dictate(field, speechWav(), std::nullopt);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();

    // The recording is kept on disk, marked for the automatic retry.
    auto markedDraft = [&]() -> std::optional<CloudRetryStore::Draft> {
        for (const auto &[id, draft] : drafts.seen())
            if (draft.macAutomaticRetryPending.value_or(false) && drafts.pending().contains(id))
                return draft;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return markedDraft().has_value(); }, 30s))
        << "no draft marked for retry; pending: " << drafts.pending().join(u' ').toStdString() << "\n"
        << app.transcript().toStdString();
    const QString requestId = markedDraft()->requestID.toLower();
    EXPECT_TRUE(QFile::exists(RecordingStore::recordingsRoot() + QLatin1Char('/') + DictationDesktop::owner()
                              + QStringLiteral("/PendingCloud/") + requestId + QStringLiteral(".wav")))
        << "the draft has no audio";

    // The overlay tells the user: the notice's title, and, opened, the reason with the way to
    // the main window.
    QStringList shown;
    auto shows = [&](const QStringList &texts) {
        return waitUntil(
            [&] {
                shown = accessibleTexts(app.processId());
                return std::all_of(texts.begin(), texts.end(), [&](const QString &t) { return shown.contains(t); });
            },
            8s);
    };
    EXPECT_TRUE(shows({kFailureTitle})) << "the overlay shows: " << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(pressAccessible(app.processId(), QStringLiteral("Подробнее")));
    EXPECT_TRUE(shows({kUnconfirmed, kFailureAction})) << "the opened notice shows: " << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(field.value().isEmpty()) << field.value().toStdString();
    EXPECT_TRUE(desktop.service().uploads().empty());

    // Ten seconds on, the automatic retry finds the service still down: it fails without a
    // word and keeps the draft marked, due again after its back-off.
    const QRegularExpression failedUpload(QStringLiteral("upload_failed request=") + requestId.left(8));
    auto failedUploads = [&] {
        return std::count_if(app.lines().begin(), app.lines().end(),
                             [&](const LogLine &line) { return failedUpload.match(line.text).hasMatch(); });
    };
    // The failure's log line may follow the overlay under load.
    ASSERT_TRUE(waitUntil([&] { return failedUploads() >= 1; }, 10s)) << app.transcript().toStdString();
    ASSERT_EQ(failedUploads(), 1) << app.transcript().toStdString();
    ASSERT_TRUE(waitUntil([&] { return failedUploads() == 2; }, 25s)) << "no automatic retry\n" << app.transcript().toStdString();
    const bool noticedAgain = waitUntil([&] { return accessibleTextsContain(app.processId(), kFailureTitle); }, 3s);
    EXPECT_FALSE(noticedAgain) << "the failed automatic retry showed a notice";
    drafts.poll();
    ASSERT_TRUE(drafts.draft(requestId));
    EXPECT_TRUE(drafts.draft(requestId)->macAutomaticRetryPending.value_or(false)) << "the draft left the automatic queue";
    EXPECT_TRUE(drafts.pending().contains(requestId));

    // The service comes back; the next automatic retry (twenty seconds after the failed one)
    // uploads the kept recording.
    ASSERT_TRUE(desktop.service().restart());
    ASSERT_TRUE(waitUntil([&] { return drafts.isResolved(requestId); }, 40s))
        << "pending: " << drafts.pending().join(u' ').toStdString() << "\n"
        << app.transcript().toStdString();

    // The retry uploaded the kept recording under its own request id, once.
    const auto uploads = desktop.service().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(FakeVeskoService::formField(uploads.front(), QStringLiteral("client_request_id")), requestId);
    EXPECT_EQ(FakeVeskoService::formField(uploads.front(), QStringLiteral("language")), QStringLiteral("ru"));
    EXPECT_TRUE(waitUntil([&] { return storedTranscriptWithText(DictationDesktop::owner(), text).has_value(); }, 10s));
    EXPECT_TRUE(drafts.pending().isEmpty()) << drafts.pending().join(u' ').toStdString();

    // Nothing was pasted: the retry runs in the background, away from the user's field.
    EXPECT_TRUE(field.value().isEmpty()) << field.value().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(app.processId(), kFailureTitle); }, 10s)) << "a notice is still (or again) shown";
}
