// Vesko started on a dictation history that does not read: a copy cut short, a zero-filled
// file, one with zeroed pages and a text file in place of "history.store". Each time the application starts, keeps
// the damaged file beside a new store, says so in its capsule, and the next dictation lands in
// the field and in the new history.
#include "e2esupport.h"

#include <QDir>
#include <QFile>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kNoticeTitle = QStringLiteral("История повреждена");

QString storeFile() { return TranscriptDatabase::storeDirectory(DictationDesktop::owner()) + QStringLiteral("/history.store"); }

/// The files kept aside in the store folder, by name.
QStringList keptAside()
{
    return QDir(TranscriptDatabase::storeDirectory(DictationDesktop::owner()))
        .entryList({QStringLiteral("history.store.damaged-*")}, QDir::Files, QDir::Name)
        .filter(QRegularExpression(QStringLiteral("damaged-[^-]+$")));
}

/// Replaces the store and its companions by `bytes`.
void damageStore(const QByteArray &bytes)
{
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(storeFile() + QLatin1String(suffix));
    test::TestEnvironment::writeFile(storeFile(), bytes);
}

std::string textsOf(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

/// Saves the screen around the capsule's notice as <build>/screenshots/e2e-damaged-history-<name>.png.
void saveNotice(qint64 pid, const QString &name)
{
    // Where the title rests once the capsule's entrance has played.
    const auto title = settledAccessibleExtents(pid, kNoticeTitle);
    ASSERT_TRUE(title) << textsOf(pid);
    EXPECT_TRUE(saveStillScreen(title->adjusted(-160, -160, 420, 60), QStringLiteral("e2e-damaged-history-") + name));
}

} // namespace

TEST(DamagedHistory, VeskoStartsKeepsTheFileAsideSaysSoAndSavesTheNextDictation)
{
    // A real history of forty dictations, the way an earlier run left it.
    QByteArray whole;
    const auto leaveHistory = [&](DictationDesktop &d) {
        d.setAppearance(QStringLiteral("light"));
        {
            auto db = TranscriptDatabase::open(DictationDesktop::owner());
            for (int i = 1; i <= 40; ++i) {
                SharedTranscriptSnapshot s;
                s.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
                s.createdAt = QStringLiteral("2026-03-01T08:00:00.000Z");
                s.language = QStringLiteral("ru");
                s.mode = QStringLiteral("local");
                s.rawText = s.cleanText = QString(200, QChar(u'я'));
                s.status = QStringLiteral("ready");
                s.wordCount = 1;
                test::runTask(db->recordLocalDictation(s));
            }
        }
        whole = test::TestEnvironment::readFile(storeFile());
        damageStore(whole.left(whole.size() / 2));
    };
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error, leaveHistory)) << error.toStdString();
    ASSERT_GT(whole.size(), 8192);
    DictationDesktop &desktop = *ready.desktop;
    const qint64 pid = desktop.app()->processId();

    // The damaged file is kept as it was, under its own name, and the capsule tells.
    ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Transcript store damaged")), 30s))
        << desktop.app()->transcript().toStdString();
    ASSERT_EQ(keptAside().size(), 1) << keptAside().join(u' ').toStdString();
    const QString folder = TranscriptDatabase::storeDirectory(DictationDesktop::owner()) + QLatin1Char('/');
    EXPECT_EQ(test::TestEnvironment::readFile(folder + keptAside().front()), whole.left(whole.size() / 2));
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, kNoticeTitle); }, 15s)) << textsOf(pid);
    saveNotice(pid, QStringLiteral("notice-light"));

    // The next dictation is pasted and kept in the new history.
    const QString text = QStringLiteral("Проверка связи, как слышно меня?");
    desktop.service().setTranscript(text, QStringLiteral("проверка связи как слышно меня"));
    const auto run = desktop.dictate(*ready.field, speechWav(), text);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedTranscriptWithText(DictationDesktop::owner(), text).has_value(); }, 20s));

    // A zero-filled store, one whose pages after the first are zeroed and a text file are kept
    // aside the same way, each beside the others.
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *appearance; // the dark one is taken for a look beside the light one
    };
    const Case cases[] = {
        {"zero-filled", QByteArray(whole.size(), '\0'), "dark"},
        {"zeroed pages", whole.left(4096) + QByteArray(whole.size() - 4096, '\0'), "light"},
        {"text", QByteArray("это не база данных\n").repeated(200), "light"},
    };
    int kept = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        desktop.quit();
        damageStore(c.bytes);
        desktop.setAppearance(QString::fromLatin1(c.appearance));
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        const qint64 again = desktop.app()->processId();
        ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Transcript store damaged")), 30s))
            << desktop.app()->transcript().toStdString();
        ASSERT_EQ(keptAside().size(), ++kept) << keptAside().join(u' ').toStdString();
        EXPECT_EQ(test::TestEnvironment::readFile(folder + keptAside().back()), c.bytes);
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(again, kNoticeTitle); }, 15s)) << textsOf(again);
        if (QByteArray(c.appearance) == "dark")
            saveNotice(again, QStringLiteral("notice-dark"));
    }
}
