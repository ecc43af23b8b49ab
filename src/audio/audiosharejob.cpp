/*
 * Prepares a recording for sharing on a worker thread and reports back to the job object through
 * the application's event loop. start() ends the previous run, sets a new token and launches a
 * thread that makes a UUID-named folder, then copies or converts the source into it. Steps posted
 * by the worker carry that token, and reportProgress(), complete() and fail() compare it with
 * m_token, so a cancelled or replaced run can no longer change the job's state. Besides the posted
 * steps, the worker and the job share the Task with its cancelled flag.
 */
#include "audiosharejob.h"

#include "audiocaptureerror.h"
#include "cancellation.h"
#include "graphemes.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <media/mediamodule.h>

#include <cmath>

namespace vesko {

// Held by the job and by the worker's closure together, so the cancelled flag stays valid for a
// thread that outlives the job.
struct AudioShareJob::Task {
    std::atomic<bool> cancelled{false};
    std::thread thread;
    // The last reference may be dropped by the worker's own closure, and a thread cannot join
    // itself.
    ~Task()
    {
        if (thread.joinable())
            thread.detach(); // it only reaches the job through the token-checked main-thread steps
    }
};

AudioShareJob::AudioShareJob(QObject *parent)
    : QObject(parent)
{
}

AudioShareJob::~AudioShareJob() { cancel(); }

QString AudioShareJob::statusText() const
{
    // Without a running preparation the text shows 0; a progress of 0.426 is rounded to 43.
    const int percent = m_progress ? static_cast<int>(std::round(*m_progress * 100.0)) : 0;
    return QStringLiteral("Готовим аудио… %1 %").arg(percent);
}

void AudioShareJob::setProgress(std::optional<double> value)
{
    if (m_progress == value)
        return;
    m_progress = value;
    Q_EMIT progressChanged();
}

void AudioShareJob::setFailed(bool value)
{
    if (m_failed == value)
        return;
    m_failed = value;
    Q_EMIT failedChanged();
}

void AudioShareJob::cancel()
{
    // The flag is raised before the reference is let go: the worker polls it through its own
    // shared pointer, and nobody waits for it to end.
    if (m_task)
        m_task->cancelled = true;
    m_task.reset();
    // With no token set, steps the worker has already queued fail their comparison. m_failed keeps
    // its value here.
    m_token.reset();
    m_ready = nullptr;
    setProgress(std::nullopt);
}

std::exception_ptr AudioShareJob::shareError(const QString &message)
{
    return std::make_exception_ptr(AudioNativeError(QStringLiteral("VeskoAudioShare"), 1, message));
}

QString AudioShareJob::shareRoot() { return paths::privateTemp() + QStringLiteral("/VeskoAudioShare"); }

void AudioShareJob::clearShareFolder()
{
    QDir root(shareRoot());
    // A link in place of the root is left alone, as the removal would otherwise run in the folder
    // it points to.
    if (!root.exists() || paths::isSymlink(root.path()))
        return;
    for (const QFileInfo &info : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isSymLink() || QUuid::fromString(info.fileName()).isNull())
            continue;
        QDir(info.filePath()).removeRecursively();
    }
}

QString AudioShareJob::shareFileName(const QString &title, const QString &fallbackTitle, const QDateTime &date,
                                     const QTimeZone &zone)
{
    QString cleaned;
    for (const QChar c : title) {
        const bool reserved = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<')
            || c == QLatin1Char('>') || c == QLatin1Char('|') || c.category() == QChar::Other_Control
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        // Replaced by a space, not dropped, so the words stay apart: "a/b" becomes "a b". The
        // split below then folds runs of spaces into one.
        cleaned += reserved ? QLatin1Char(' ') : c;
    }
    cleaned = cleaned.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // Leading full stops (a hidden file) go, together with the spaces between them, so a
    // title of only dots and reserved characters ends up empty.
    int start = 0;
    while (start < cleaned.size() && (cleaned.at(start) == QLatin1Char('.') || cleaned.at(start).isSpace()))
        ++start;
    cleaned = cleaned.mid(start).trimmed();
    // A prefix shorter than the title means it was cut; the trim keeps a space from standing
    // before the ellipsis.
    if (const QStringView kept = graphemePrefix(cleaned, 80); kept.size() < cleaned.size())
        cleaned = kept.toString().trimmed() + QStringLiteral("…");
    // The fallback goes in as given, without the cleaning above, so it has to be fit for a file
    // name already.
    if (cleaned.isEmpty())
        cleaned = fallbackTitle;
    // The day depends on the zone: 22:30 UTC on 1 March gives 02.03 in a zone three hours ahead.
    const QString day = QLocale(QStringLiteral("ru_RU")).toString(date.toTimeZone(zone), QStringLiteral("dd.MM.yyyy"));
    return cleaned + QStringLiteral(" — ") + day + QStringLiteral(".m4a");
}

void AudioShareJob::start(const QString &sourcePath, const QString &title, const QDateTime &date,
                          const QString &fallbackTitle, std::function<void(const QString &)> ready)
{
    cancel();
    const QUuid token = QUuid::createUuid();
    m_token = token;
    m_ready = std::move(ready);
    setFailed(false);
    // Must hold a value, not nullopt: reportProgress() ignores updates while m_progress is empty.
    setProgress(0.0);
    auto task = std::make_shared<Task>();
    m_task = task;
    QPointer<AudioShareJob> self(this);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    task->thread = std::thread([self, task, token, sourcePath, title, date, fallbackTitle, zone] {
        auto post = [self](std::function<void(AudioShareJob &)> step) {
            // Posted to the application object, so delivery does not need the job alive; the
            // pointer is tested when the step runs, not when it is queued.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, step] {
                if (self)
                    step(*self);
            }, Qt::QueuedConnection);
        };
        // Earlier prepared files go here, so a path given to `ready` lasts at most until the next
        // preparation starts.
        clearShareFolder();
        const QString folder = shareRoot() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString error;
        if (!paths::ensurePrivateDir(folder, &error)) {
            auto e = std::make_exception_ptr(AudioNativeError(QStringLiteral("POSIX"), EIO, error));
            post([e, token](AudioShareJob &job) { job.fail(e, token); });
            return;
        }
        const QString destination = folder + QLatin1Char('/') + shareFileName(title, fallbackTitle, date, zone);
        std::exception_ptr failure;
        try {
            const QString ext = QFileInfo(sourcePath).suffix().toLower();
            if (ext == QLatin1String("m4a") || ext == QLatin1String("mp4") || ext == QLatin1String("aac")) {
                if (!QFile::copy(sourcePath, destination))
                    throw AudioNativeError(QStringLiteral("POSIX"), ENOENT, QStringLiteral("copy failed"));
            } else {
                convertToM4A(sourcePath, destination,
                             [post, token](double p) { post([p, token](AudioShareJob &job) { job.reportProgress(p, token); }); },
                             task->cancelled);
            }
            // QFile::copy() does not look at the flag, so a cancel during a copy is noticed here.
            if (task->cancelled)
                throw CancelledError();
        } catch (...) {
            // An exception leaving the thread function would end the process, so it is carried to
            // fail() as a pointer.
            failure = std::current_exception();
        }
        if (failure) {
            QDir(folder).removeRecursively();
            post([failure, token](AudioShareJob &job) { job.fail(failure, token); });
            return;
        }
        post([token](AudioShareJob &job) { job.reportProgress(1.0, token); });
        post([destination, token](AudioShareJob &job) { job.complete(destination, token); });
    });
}

void AudioShareJob::reportProgress(double value, const QUuid &token)
{
    if (m_token != token || !m_progress)
        return;
    // Progress does not run backwards: 0.40 arriving after 0.42 leaves 0.42.
    setProgress(std::max(*m_progress, value));
}

void AudioShareJob::complete(const QString &file, const QUuid &token)
{
    if (m_token != token) {
        // A stale preparation: its file goes with its folder.
        QDir(QFileInfo(file).absolutePath()).removeRecursively();
        return;
    }
    m_task.reset();
    m_token.reset();
    setProgress(std::nullopt);
    // The callback is moved out after the state is cleared, so it may call start() on this job
    // without its new m_ready being wiped.
    auto ready = std::exchange(m_ready, nullptr);
    if (ready)
        ready(file);
}

void AudioShareJob::fail(std::exception_ptr error, const QUuid &token)
{
    if (m_token != token)
        return;
    m_task.reset();
    m_token.reset();
    m_ready = nullptr;
    setProgress(std::nullopt);
    // A cancellation ends the run without showing it as failed.
    setFailed(!isCancellation(error));
}

// ---- conversion -------------------------------------------------------------------------------

void AudioShareJob::convertToM4A(const QString &source, const QString &destination,
                                 const std::function<void(double)> &progress, const std::atomic<bool> &cancelled)
{
    try {
        media::module().convertToM4A(QFile::encodeName(source).toStdString(), QFile::encodeName(destination).toStdString(),
                                     progress, [&cancelled] {
                                         if (cancelled)
                                             throw CancelledError();
                                     });
    } catch (const media::Failure &e) {
        throw AudioNativeError(QString::fromStdString(e.domain()), e.code(), QString::fromUtf8(e.what()));
    } catch (const media::ModuleUnavailable &e) {
        throw AudioNativeError(QStringLiteral("VeskoMedia"), 0, QString::fromUtf8(e.what()));
    }
}

} // namespace vesko

#include "moc_audiosharejob.cpp"
