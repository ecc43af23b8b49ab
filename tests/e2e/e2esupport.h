#pragma once
// What the dictation runs read back from the application's files: the account's transcript
// rows and the drafts of its recordings, watched while the dictation runs (a resolved draft's
// record is deleted, so its attempts are only seen while it exists).

#include "dictationdesktop.h"

#include "coroutinetest.h"

#include "cloudretrystore.h"
#include "recordingstore.h"
#include "store/transcriptdatabase.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace vesko::e2e {

/// A full-screen window of one bright colour under every other window, so that whatever a
/// window leaves uncovered is told apart from black.
class Backdrop : public QRasterWindow {
public:
    static inline const QColor colour{70, 150, 215};
    Backdrop()
    {
        setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour); }
};

/// How many joins of the realtime channels named `prefix` ("transcripts", "conversations")
/// the backend received.
inline qsizetype realtimeJoinsOf(test::FakeHostedBackend &backend, const QString &prefix)
{
    const QString topic = QStringLiteral("realtime:") + prefix + u'-';
    const QStringList topics = backend.joinedTopics();
    return std::count_if(topics.begin(), topics.end(), [&](const QString &t) { return t.startsWith(topic); });
}

/// Types the account's e-mail and password into the open sign-in form of `pid`, as a person
/// types; false when a field could not be reached.
inline bool typeSignInCredentials(qint64 pid, const QString &email = DictationDesktop::email,
                                  const QString &password = DictationDesktop::password)
{
    if (!waitUntil([&] { return clickAccessibleField(pid, QStringLiteral("Email")); }, 15s)
        || !waitUntil([&] { return accessibleFocused(pid, QStringLiteral("Email")); }, 10s) || !typeText(email))
        return false;
    // The password field reads no name while it hides its text: Tab goes there.
    Keyboard keys;
    if (!keys.isAvailable())
        return false;
    keys.tap(Keyboard::tabKey);
    return waitUntil([&] { return !accessibleFocused(pid, QStringLiteral("Email")); }, 10s) && typeText(password);
}

/// The spoken phrase, synthesized once per test program.
inline QString speechWav()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
        if (!Speaker::synthesize(QStringLiteral("Проверка связи. Как слышно меня?"), wav))
            return QString();
        return wav;
    }();
    return path;
}

/// The account's visible transcripts, newest first, read through the application's store.
inline std::vector<SharedTranscriptSnapshot> storedTranscripts(const QString &owner)
{
    auto database = TranscriptDatabase::open(owner);
    return test::runTask(database->transcripts(0, 50));
}

inline std::optional<SharedTranscriptSnapshot> storedTranscriptWithText(const QString &owner, const QString &text)
{
    for (const auto &t : storedTranscripts(owner))
        if (t.cleanText == text)
            return t;
    return std::nullopt;
}

/// Polls the account's draft folder and keeps the last readable record of every draft seen.
class DraftWatcher {
public:
    explicit DraftWatcher(const QString &owner)
        : m_folder(RecordingStore::recordingsRoot() + QLatin1Char('/') + owner + QStringLiteral("/PendingCloud"))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(2);
    }

    void poll()
    {
        const QDir dir(m_folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            try {
                auto draft = CloudRetryStore::Draft::decodeJSON(file.readAll());
                m_seen.insert_or_assign(draft.requestID.toLower(), std::move(draft));
            } catch (const std::exception &) {
                // Caught between two writes of another process: the next poll reads it whole.
            }
        }
    }

    const std::map<QString, CloudRetryStore::Draft> &seen() const { return m_seen; }
    std::optional<CloudRetryStore::Draft> draft(const QString &requestId) const
    {
        auto it = m_seen.find(requestId.toLower());
        return it == m_seen.end() ? std::nullopt : std::optional(it->second);
    }
    bool isResolved(const QString &requestId) const
    {
        return QFile::exists(m_folder + QStringLiteral("/Resolved/") + requestId.toLower() + QStringLiteral(".resolved"))
               && !QFile::exists(m_folder + QLatin1Char('/') + requestId.toLower() + QStringLiteral(".json"));
    }
    /// Drafts that still wait on disk.
    QStringList pending() const
    {
        QStringList ids;
        for (const QString &name : QDir(m_folder).entryList({QStringLiteral("*.json")}, QDir::Files))
            ids << name.chopped(5);
        return ids;
    }

private:
    QString m_folder;
    QTimer m_timer;
    std::map<QString, CloudRetryStore::Draft> m_seen;
};

/// One signed-in, launched application ready for a dictation of the test phrase, or why not.
struct LaunchedDesktop {
    DictationDesktop desktop;
    QString error;
    bool open()
    {
        if (speechWav().isEmpty()) {
            error = QStringLiteral("espeak-ng did not write the phrase");
            return false;
        }
        if (!desktop.signIn(&error))
            return false;
        desktop.completeOnboarding();
        return desktop.launch(&error) && desktop.waitUntilReady(&error);
    }
};

/// One signed-in, launched application with a focused field, or a fatal failure.
struct ReadyDesktop {
    std::unique_ptr<DictationDesktop> desktop = std::make_unique<DictationDesktop>();
    std::unique_ptr<TextFieldWindow> field;

    /// `beforeLaunch` runs once signed in, before the application starts (models, settings).
    bool open(QString &error, const std::function<void(DictationDesktop &)> &beforeLaunch = {})
    {
        if (speechWav().isEmpty()) {
            error = QStringLiteral("espeak-ng did not write the phrase");
            return false;
        }
        if (!desktop->signIn(&error))
            return false;
        desktop->completeOnboarding();
        if (beforeLaunch)
            beforeLaunch(*desktop);
        if (!desktop->launch(&error) || !desktop->waitUntilReady(&error))
            return false;
        field = desktop->openTextField(&error);
        return field != nullptr;
    }
};

/// A ready desktop whose application reaches the service and the hosted backend through
/// fault relays, for the cases that take them away or break their connections.
struct RelayedDesktop : ReadyDesktop {
    /// Seconds a session lasts; short ones are refreshed every few seconds. 0: the default.
    int tokenLifetime = 0;
    /// The service keeps its change history, so the notes catch up through change pages.
    bool changeFeed = false;

    bool open(QString &error)
    {
        if (tokenLifetime > 0)
            desktop->backend().setTokenLifetime(tokenLifetime);
        return ReadyDesktop::open(error, [this](DictationDesktop &d) {
            d.routeThroughRelays();
            if (changeFeed)
                d.service().keepChangeFeed(true);
        });
    }
};

/// The fixture of the cases on a relayed desktop: set `ready`'s options, then open().
class RelayedDesktopCase : public ::testing::Test {
protected:
    /// False, with the reason reported, when the desktop or the application did not come up.
    bool open()
    {
        QString error;
        if (ready.open(error))
            return true;
        ADD_FAILURE() << error.toStdString();
        return false;
    }

    RelayedDesktop ready;
    DictationDesktop &desktop = *ready.desktop;
    FakeVeskoService &service = desktop.service();
    test::FakeHostedBackend &backend = desktop.backend();
};

/// Waits `duration` while checking that the application keeps running; false when it ended.
inline bool livesFor(AppProcess &app, std::chrono::milliseconds duration)
{
    return !waitUntil([&] { return !app.isRunning(); }, duration);
}

/// How many of the signed-in account's stored transcripts read `text`.
inline qsizetype storedReading(const QString &text)
{
    const auto all = storedTranscripts(DictationDesktop::owner());
    return std::count_if(all.begin(), all.end(), [&](const SharedTranscriptSnapshot &t) { return t.cleanText == text; });
}

/// What the application shows a screen reader, in one line for a failure's message.
inline QString shownBy(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")); }

} // namespace vesko::e2e
