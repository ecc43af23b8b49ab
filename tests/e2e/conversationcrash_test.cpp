// A conversation recording cut off by SIGKILL: Ctrl+Alt+R starts it in the running
// application, speech goes into the microphone, and the process is killed once some chunks are
// sealed. Relaunched, the application keeps every sealed chunk byte for byte, shows the
// conversation as failed with the message of an interrupted run and its retry, and the chunks
// still assemble into the conversation's audio for another pass.
#include "e2esupport.h"

#include "clock.h"

#include <conversations/records/conversationaudio.h>
#include <conversations/records/conversationlibrary.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vesko;
using namespace vesko::e2e;

namespace {


/// The account's conversation folders.
QStringList conversationFolders()
{
    const QDir base(ConversationLibrary::defaultRoot() + QLatin1Char('/') + DictationDesktop::owner());
    QStringList out;
    for (const QString &name : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QUuid::fromString(name).isNull() == false)
            out << base.filePath(name);
    return out;
}

/// The chunk files of a folder ("chunk-0000.caf", "mic-0000.caf", …) by name.
QStringList chunkNames(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("chunk-*.caf"), QStringLiteral("mic-*.caf"), QStringLiteral("call-*.caf")}, QDir::Files,
                                  QDir::Name);
}

/// A chunk is sealed once the recorder has opened the next one of its track.
QStringList sealedChunks(const QString &folder)
{
    const QStringList names = chunkNames(folder);
    QStringList sealed;
    for (const QString &name : names) {
        const QString track = name.section(u'-', 0, 0);
        const int index = name.section(u'-', 1).section(u'.', 0, 0).toInt();
        if (names.contains(track + QString::asprintf("-%04d.caf", index + 1)))
            sealed << name;
    }
    return sealed;
}

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QJsonObject recordOf(const QString &folder)
{
    QFile file(folder + QStringLiteral("/conversation.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::string listing(const QString &folder)
{
    return (QDir(folder).entryList(QDir::Files).join(QStringLiteral(", ")) + QStringLiteral("\nrecord: ")
            + QString::fromUtf8(QJsonDocument(recordOf(folder)).toJson(QJsonDocument::Compact)).left(400))
        .toStdString();
}

} // namespace

TEST(ConversationCrash, AKilledRecordingKeepsItsSealedChunksAndComesBackFailedWithAudioToProcessAgain)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_FALSE(speechWav().isEmpty());
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    // A conversation starts only once the on-device engine is installed.
    ASSERT_TRUE(installRandomLocalModel(desktop.recognitionRoot(), &error)) << error.toStdString();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    ASSERT_TRUE(app->waitForWindow(15s));
    ASSERT_TRUE(conversationFolders().isEmpty());

    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    keys.conversationHotkey();
    ASSERT_TRUE(waitUntil([] { return conversationFolders().size() == 1; }, 20s))
        << "Ctrl+Alt+R started no conversation\n" << app->transcript(60).toStdString();
    const QString folder = conversationFolders().front();
    ASSERT_TRUE(Speaker::play(speechWav()));
    // Two sealed chunks of the mix at least (three seconds each), then the power goes.
    ASSERT_TRUE(waitUntil([&] { return sealedChunks(folder).filter(QStringLiteral("chunk-")).size() >= 2; }, 30s))
        << listing(folder) << "\n" << app->transcript(60).toStdString();
    ASSERT_TRUE(app->isRunning());
    app->kill();
    ASSERT_TRUE(waitUntil([&] { return !app->isRunning(); }, 10s));

    std::map<QString, QByteArray> sealed;
    for (const QString &name : sealedChunks(folder))
        sealed[name] = digestOf(folder + QLatin1Char('/') + name);
    EXPECT_EQ(recordOf(folder).value(QStringLiteral("state")).toString(), QStringLiteral("recording"))
        << "the record of the running recording: " << listing(folder);

    // Relaunched: the record is failed with the interrupted run's message, nothing sealed is lost.
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    app = desktop.app();
    const qint64 pid = app->processId();
    EXPECT_TRUE(waitUntil([&] { return recordOf(folder).value(QStringLiteral("state")).toString() == u"failed"; }, 20s)) << listing(folder);
    EXPECT_EQ(recordOf(folder).value(QStringLiteral("message")).toString(), ConversationLibrary::interruptedMessage());
    for (const auto &[name, digest] : sealed)
        EXPECT_EQ(digestOf(folder + QLatin1Char('/') + name), digest) << name.toStdString() << " changed or went";

    // The conversations tab lists it, its page offers the retry.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s));
    const QString title = recordOf(folder).value(QStringLiteral("title")).toString();
    ASSERT_FALSE(title.isEmpty()) << listing(folder);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, title); }, 15s))
        << "the list does not show the conversation\n" << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Повторить обработку")); }, 15s))
        << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-interrupted-light")));
    desktop.quit();

    // Another pass starts from the assembled track: a copy of the folder assembles whole.
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    for (const QString &name : chunkNames(folder))
        ASSERT_TRUE(QFile::copy(folder + QLatin1Char('/') + name, copy.filePath(name)));
    const QString wav = ConversationAudio::assembleTrack(copy.path(), QStringLiteral("chunk"), QStringLiteral("audio"));
    const auto samples = ConversationAudio::loadMono16k(wav);
    const auto sealedMix = std::count_if(sealed.begin(), sealed.end(), [](const auto &entry) { return entry.first.startsWith(u"chunk-"); });
    EXPECT_GE(qint64(samples.size()), qint64(sealedMix) * 3 * 16000 - 16000) << "sealed mix chunks: " << sealedMix;
}
