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
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace vesko::e2e {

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
inline bool typeSignInCredentials(qint64 pid)
{
    if (!waitUntil([&] { return clickAccessibleField(pid, QStringLiteral("Email")); }, 15s)
        || !waitUntil([&] { return accessibleFocused(pid, QStringLiteral("Email")); }, 10s) || !typeText(DictationDesktop::email))
        return false;
    // The password field reads no name while it hides its text: Tab goes there.
    Keyboard keys;
    if (!keys.isAvailable())
        return false;
    keys.tap(Keyboard::tabKey);
    return waitUntil([&] { return !accessibleFocused(pid, QStringLiteral("Email")); }, 10s) && typeText(DictationDesktop::password);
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

} // namespace vesko::e2e
