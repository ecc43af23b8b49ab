// Saved recordings from the running application: a dictation the service refuses with HTTP 500
// and one cut off by SIGKILL (recovered at the next launch) wait on disk, and the main window's
// pending-recordings entry counts both.
#include "e2esupport.h"

using namespace vesko;
using namespace vesko::e2e;

TEST(SavedRecordings, ARefusedAndAKilledDictationWaitOnDiskAndTheMainWindowCountsBoth)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    DraftWatcher drafts(DictationDesktop::owner());

    // Refused: the upload gets 500 and the recording stays on disk. The service keeps refusing,
    // so no automatic retry takes a draft away before it is counted.
    desktop.service().setUploadStatus(500);
    const auto refused = desktop.dictate(field, speechWav(), std::nullopt);
    ASSERT_TRUE(refused.failure.isEmpty()) << refused.failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return drafts.pending().size() == 1; }, 30s))
        << "the refused recording was not kept\n" << desktop.app()->transcript().toStdString();
    ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 20s, refused.firstLine))
        << desktop.app()->transcript().toStdString();

    // Killed in the middle of a recording; the next launch recovers it as a second draft.
    const auto killed = desktop.dictateAndKill(field, speechWav());
    ASSERT_TRUE(killed.failure.isEmpty()) << killed.failure.toStdString();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    ASSERT_TRUE(waitUntil([&] { return drafts.pending().size() == 2; }, 30s))
        << "the killed recording was not recovered; pending: " << drafts.pending().join(u' ').toStdString() << "\n"
        << app.transcript().toStdString();

    // The main window's entry names both.
    QStringList shown;
    EXPECT_TRUE(waitUntil([&] { return (shown = accessibleTexts(app.processId())).contains(QStringLiteral("Ожидают обработки: 2")); }, 15s))
        << shown.join(QStringLiteral(" | ")).toStdString();
}
