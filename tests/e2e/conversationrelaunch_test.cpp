// Ctrl+Alt+R after a relaunch that followed a kill during a conversation, with the sound server
// stopped so that the start cannot reach the microphone: the press shows at once that the
// recording is being prepared, before any audio is taken; a second press changes nothing; the
// start is given up and says why; nothing records once the server answers again.
// With the server answering, a press records and the next one ends it.
#include "e2esupport.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/records/conversationlibrary.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

using namespace vesko;
using namespace vesko::e2e;

namespace conversationrelaunch {

const QString kPreparing = QStringLiteral("Готовим запись…");

QStringList conversationFolders()
{
    const QDir base(ConversationLibrary::defaultRoot() + QLatin1Char('/') + DictationDesktop::owner());
    QStringList out;
    for (const QString &name : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!QUuid::fromString(name).isNull())
            out << base.filePath(name);
    return out;
}

QStringList chunksOf(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("chunk-*.caf"), QStringLiteral("mic-*.caf")}, QDir::Files, QDir::Name);
}

QJsonObject recordOf(const QString &folder)
{
    QFile file(folder + QStringLiteral("/conversation.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString stateOf(const QString &folder) { return recordOf(folder).value(QStringLiteral("state")).toString(); }

/// The test desktop's sound server stopped (SIGSTOP) while it lives: every request to it waits.
class FrozenSoundServer {
public:
    FrozenSoundServer()
    {
        // The server's socket is "unix:<folder>/native"; its pid file lies beside it.
        QString socket = pulseServer();
        socket.remove(QRegularExpression(QStringLiteral("^unix:")));
        QFile file(QFileInfo(socket).absolutePath() + QStringLiteral("/pid"));
        if (file.open(QIODevice::ReadOnly))
            m_pid = file.readAll().trimmed().toLongLong();
        if (m_pid > 0 && ::kill(pid_t(m_pid), SIGSTOP) != 0)
            m_pid = 0;
    }
    ~FrozenSoundServer() { thaw(); }
    FrozenSoundServer(const FrozenSoundServer &) = delete;
    FrozenSoundServer &operator=(const FrozenSoundServer &) = delete;
    bool isFrozen() const { return m_pid > 0; }
    void thaw()
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGCONT);
        m_pid = 0;
    }

private:
    qint64 m_pid = 0;
};

/// The folders of conversations other than `known`.
QStringList otherFolders(const QStringList &known)
{
    QStringList out;
    for (const QString &folder : conversationFolders())
        if (!known.contains(folder))
            out << folder;
    return out;
}

/// Whether any conversation of the account reads as recording.
bool anyRecording()
{
    const QStringList folders = conversationFolders();
    return std::any_of(folders.begin(), folders.end(), [](const QString &f) { return stateOf(f) == u"recording"; });
}

/// Each folder with its state and its files: what a start left behind.
QString describeFolders(const QStringList &folders)
{
    QStringList out;
    for (const QString &folder : folders)
        out << QStringLiteral("%1 (%2): %3").arg(folder, stateOf(folder), QDir(folder).entryList(QDir::Files).join(u' '));
    return out.join(u'\n');
}

void pressCtrlAltR() { Keyboard().conversationHotkey(); }

TEST(ConversationRelaunch, AHotkeyShowsItsPreparationAndAStartThatCannotBeginSaysWhy)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_FALSE(speechWav().isEmpty());
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    ASSERT_TRUE(installRandomLocalModel(desktop.recognitionRoot(), &error)) << error.toStdString();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    ASSERT_TRUE(app->waitForWindow(15s));
    ASSERT_TRUE(Keyboard().isAvailable());

    // A conversation runs, speech goes in, and the process is killed once chunks are written.
    pressCtrlAltR();
    ASSERT_TRUE(waitUntil([] { return conversationFolders().size() == 1; }, 20s)) << app->transcript(60).toStdString();
    const QString killed = conversationFolders().front();
    ASSERT_TRUE(Speaker::play(speechWav()));
    ASSERT_TRUE(waitUntil([&] { return chunksOf(killed).size() >= 2; }, 30s)) << app->transcript(60).toStdString();
    app->kill();
    ASSERT_TRUE(waitUntil([&] { return !app->isRunning(); }, 10s));

    // Relaunched; the interrupted one is failed by then.
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    app = desktop.app();
    const qint64 pid = app->processId();
    ASSERT_TRUE(waitUntil([&] { return stateOf(killed) == u"failed"; }, 30s)) << app->transcript(60).toStdString();

    struct Round {
        const char *name;
        bool pressAgain;
    };
    const Round rounds[] = {{"a second press", true}, {"left alone", false}};
    const QString givenUp = QStringLiteral("recording start given up: ") + ConversationsModel::slowMicrophoneMessage();
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.name);
        const QStringList before = conversationFolders();
        const qsizetype from = app->lineCount();
        FrozenSoundServer frozen;
        ASSERT_TRUE(frozen.isFrozen());
        pressCtrlAltR();
        // Seen being prepared, and no audio taken yet.
        ASSERT_TRUE(waitUntil([&] { return overlayExtents(pid, kPreparing).has_value(); }, 15s)) << shownBy(pid).toStdString();
        for (const QString &folder : otherFolders(before))
            EXPECT_TRUE(chunksOf(folder).isEmpty()) << "audio taken before the recording showed";
        if (round.pressAgain)
            pressCtrlAltR();
        ASSERT_TRUE(app->waitForLine(QRegularExpression(QRegularExpression::escape(givenUp)), 30s, from))
            << app->transcript(60).toStdString();
        EXPECT_TRUE(waitUntil([&] { return !overlayExtents(pid, kPreparing); }, 10s)) << shownBy(pid).toStdString();
        EXPECT_TRUE(waitUntil([&] { return overlayExtents(pid, ConversationsModel::startFailedTitle()).has_value(); }, 10s))
            << shownBy(pid).toStdString();
        // The server answers again: the start that was given up closes what it opened.
        frozen.thaw();
        EXPECT_TRUE(waitUntil([&] { return !anyRecording() && otherFolders(before).isEmpty(); }, 30s))
            << describeFolders(otherFolders(before)).toStdString() << "\n" << app->transcript(60).toStdString();
        EXPECT_TRUE(waitUntil([&] { return !overlayExtents(pid, ConversationsModel::startFailedTitle()); }, 30s));
    }

    // Answering, a press records at once and the next one ends the recording.
    const QStringList before = conversationFolders();
    pressCtrlAltR();
    ASSERT_TRUE(waitUntil([&] { return otherFolders(before).size() == 1 && stateOf(otherFolders(before).front()) == u"recording"; }, 20s))
        << app->transcript(60).toStdString();
    const QString fresh = otherFolders(before).front();
    ASSERT_TRUE(Speaker::play(speechWav()));
    ASSERT_TRUE(waitUntil([&] { return !chunksOf(fresh).isEmpty(); }, 30s)) << app->transcript(60).toStdString();
    pressCtrlAltR();
    EXPECT_TRUE(waitUntil([&] { return !fresh.isEmpty() && stateOf(fresh) != u"recording"; }, 30s)) << app->transcript(60).toStdString();
    desktop.quit();
}

} // namespace conversationrelaunch
