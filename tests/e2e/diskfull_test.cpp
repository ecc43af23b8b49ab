// Dictations on a full disk, from the running application: its data folder lies on a small file
// system of its own. With room for only a few seconds of audio at key-down, a ten-second
// dictation still becomes text in the focused field, its whole audio uploaded, and the user is
// told in Russian why the recording was held in memory; one the service refuses waits in
// memory, appears under "Ожидают обработки" once room is made, and becomes text when retried.
// With no room at all the start fails with a Russian sentence and nothing of the file
// system's own words.
#include "e2esupport.h"

#include "flacencoder.h"
#include "paths.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <iostream>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace vesko;
using namespace vesko::e2e;

namespace {

constexpr qint64 kFolderBytes = 5 * 1024 * 1024;
constexpr qint64 kRoomAtKeyDown = 150 * 1024;
constexpr qint64 kBytesPerSecond = 32000;

/// Why this process has no mount namespace of its own; empty when it has one.
std::string &diskFullNamespaceRefusal()
{
    static std::string refusal = "VESKO_E2E_OWN_MOUNTS is not set";
    return refusal;
}

bool writeProcFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

/// Before main, while the process has one thread (unshare refuses more): a mount namespace of
/// the test's own, which its children (the application, the field) share. A user may make one
/// within a user namespace of his own, where he keeps his uid (the session bus and the sound
/// server know him by it); root needs none. Mounts made in it are private and go with the
/// process, whatever ends it. Only when the test's entry asks, so that no other test's process
/// changes.
const bool diskFullOwnNamespace = [] {
    if (std::getenv("VESKO_E2E_OWN_MOUNTS") == nullptr)
        return false;
    std::string &refusal = diskFullNamespaceRefusal();
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            const int error = errno;
            // EINVAL: a library started threads before main.
            refusal = std::string("this machine refuses a user and mount namespace of the test's own: ") + std::strerror(error)
                + (error == EINVAL ? " (the process runs more than one thread; OPENBLAS_NUM_THREADS=1 keeps OpenBLAS from starting its own)" : "");
            return false;
        }
        if (!writeProcFile("/proc/self/setgroups", "deny")
            || !writeProcFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1\n")
            || !writeProcFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1\n")) {
            refusal = std::string("the test's user namespace took no uid map: ") + std::strerror(errno);
            return false;
        }
    }
    // Nothing mounted here reaches the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        refusal = std::string("the test's mount namespace cannot be made private: ") + std::strerror(errno);
        return false;
    }
    refusal.clear();
    return true;
}();

/// The application's data folder on a file system of its own, 5 MB large, filled on request.
class SmallDataFolder {
public:
    explicit SmallDataFolder(QString path) : m_path(std::move(path)) {}
    ~SmallDataFolder()
    {
        if (!m_mounted)
            return;
        QFile::remove(filler());
        // Lazily: a file the test still holds open must not keep the folder from going.
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }

    /// Mounts it; the reason when this machine refuses.
    std::optional<QString> mount()
    {
        if (!QDir().mkpath(m_path))
            return QStringLiteral("cannot create ") + m_path;
        const QByteArray options = "size=" + QByteArray::number(kFolderBytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            return QStringLiteral("mounting a 5 MB tmpfs on the data folder was refused (%1; own mount namespace: %2)")
                .arg(reason, diskFullOwnNamespace ? QStringLiteral("yes") : QString::fromStdString(diskFullNamespaceRefusal()));
        }
        m_mounted = true;
        return std::nullopt;
    }

    qint64 freeBytes() const
    {
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(m_path).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

    /// Fills the folder until `room` bytes are left (0: none at all); false when it could not.
    bool leaveRoom(qint64 room)
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // Most of it at once, then page by page down to the room asked for: the application
        // writes meanwhile too.
        struct stat st {};
        ::fstat(fd, &st);
        const qint64 bulk = freeBytes() - room - 256 * 1024;
        if (bulk > 0 && ::posix_fallocate(fd, st.st_size, bulk) != 0) {
            ::close(fd);
            return false;
        }
        const QByteArray page(4096, 'x');
        while (freeBytes() > room && ::write(fd, page.constData(), page.size()) > 0) {
        }
        ::close(fd);
        const qint64 left = freeBytes();
        return left >= 0 && left <= room;
    }

    /// The user frees room: the filler goes.
    void makeRoom() { QFile::remove(filler()); }

private:
    QString filler() const { return m_path + QStringLiteral("/filler.bin"); }

    QString m_path;
    bool m_mounted = false;
};

/// A ten-second dictation: longer than the room left leaves for the journal.
QString longSpeechWav()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString wav = dir.filePath(QStringLiteral("long.wav"));
        const QString phrase = QStringLiteral(
            "Проверка связи. Сегодня я диктую длинное письмо коллеге: о планах на неделю, о встрече в четверг, "
            "о новом отчёте по проекту и о том, что диск почти заполнен.");
        return Speaker::synthesize(phrase, wav) ? wav : QString();
    }();
    return path;
}

/// The audio file of a multipart upload, as sent.
QByteArray uploadedFile(const test::RecordedRequest &request)
{
    const QByteArray type = request.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return {};
    const QByteArray delimiter = "\r\n--" + type.mid(at + 9);
    const qsizetype part = request.body.indexOf("name=\"file\"");
    if (part < 0)
        return {};
    const qsizetype from = request.body.indexOf("\r\n\r\n", part);
    if (from < 0)
        return {};
    const qsizetype to = request.body.indexOf(delimiter, from + 4);
    return request.body.mid(from + 4, to < 0 ? -1 : to - from - 4);
}

/// Milliseconds of audio the upload carried; -1 when it could not be decoded.
qint64 uploadedMs(const test::RecordedRequest &request)
{
    const auto wav = FLACUploadEncoder::decodeToWAV(uploadedFile(request));
    if (!wav || wav->size() < 44)
        return -1;
    return (wav->size() - 44) * 1000 / kBytesPerSecond;
}

/// Saves the whole screen as <build>/screenshots/<name>.png, for a look at the overlay.
bool saveScreen(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    return screen && QDir().mkpath(dir) && screen->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

/// What the held-recordings store of the private runtime folder holds for the owner.
QStringList heldRecordings()
{
    const QDir dir(paths::privateTemp() + QStringLiteral("/HeldRecordings"));
    QStringList found;
    QDirIterator it(dir.path(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QFileInfo(it.next()).completeBaseName().toLower();
    return found;
}

const QString kHeldTitle = QStringLiteral("Мало места на диске");

class DiskFull : public ::testing::Test {
protected:
    /// Signs in and launches with the data folder on its own 5 MB file system; skips when this
    /// machine refuses the mount.
    void open()
    {
        folder = std::make_unique<SmallDataFolder>(desktop.root() + QStringLiteral("/data/Vesko"));
        if (const auto refused = folder->mount())
            GTEST_SKIP() << refused->toStdString() << "; the full-disk dictation needs a file system of its own";
        QString error;
        ASSERT_TRUE(ready.open(error)) << error.toStdString();
        ASSERT_FALSE(longSpeechWav().isEmpty()) << "espeak-ng did not write the long phrase";
        // The phrase reaches the microphone as it plays, as from a person's mouth.
        ASSERT_TRUE(monitor.started());
    }

    void TearDown() override
    {
        desktop.quit();
        folder.reset();
    }

    /// What the application shows a screen reader, once the overlay's notice titled `title` is
    /// opened with the pointer (its own details button: the main window's notice bar may have
    /// one of the same name). The notice goes 9 s after it shows, its details open or not: when
    /// a loaded machine's looks and click outlast it, `again` (when given) makes it come back,
    /// up to twice.
    QStringList openNotice(const QString &title, const std::function<bool()> &again = {})
    {
        QStringList shown;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                std::printf("the notice went before its details were read; showing it again\n");
                if (!again || !again())
                    break;
            }
            shown = openNoticeOnce(title);
            if (shown.contains(QStringLiteral("Скрыть подробности")))
                break;
        }
        // Opened once its action is on screen, for the screenshot.
        waitUntil([&] { return overlayExtents(desktop.app()->processId(), QStringLiteral("Открыть Vesko")).has_value(); }, 3s);
        return shown;
    }

    QStringList openNoticeOnce(const QString &title)
    {
        const qint64 pid = desktop.app()->processId();
        // The notice shows for 9 s: it is looked for as a name in the small windows first, and
        // only its own window is read, since a loaded application can take longer than that to
        // answer a walk of the main window.
        if (!waitUntil([&] { return overlayExtents(pid, title).has_value(); }, 20s))
            return accessibleTexts(pid);
        QStringList shown = accessibleTextsAround(pid, title);
        // The notice's own details button, once it stands still: the overlay moves its notices
        // while the post-dictation panel comes in.
        const auto settledButton = [&]() -> std::optional<QPoint> {
            std::optional<QPoint> seen;
            QElapsedTimer still;
            // Read in the notice's own window, in one walk: the notice does not wait for more.
            const auto at = [&]() -> std::optional<QPoint> {
                const auto named = accessibleNamedAround(pid, title);
                const auto chip = std::find_if(named.begin(), named.end(), [&](const auto &n) { return n.first == title; });
                if (chip == named.end())
                    return std::nullopt;
                for (const auto &[name, button] : named)
                    if (name == u"Подробнее" && std::abs(button.center().y() - chip->second.center().y()) < chip->second.height())
                        return button.center();
                return std::nullopt;
            };
            const bool settled = waitUntil([&] {
                const auto now = at();
                if (!now || now != seen) {
                    seen = now;
                    still.start();
                    return false;
                }
                return still.elapsed() >= 400;
            }, 15s);
            return settled ? seen : std::nullopt;
        };
        // One click, then a look; a second click only when the first found nothing to open.
        Pointer pointer;
        for (int click = 0; click < 2 && pointer.isAvailable(); ++click) {
            const auto button = settledButton();
            if (!button)
                break;
            pointer.click(*button);
            if (waitUntil([&] { return (shown = accessibleTextsAround(pid, title)).contains(QStringLiteral("Скрыть подробности")); }, 10s))
                break;
        }
        return shown;
    }

    ReadyDesktop ready;
    DictationDesktop &desktop = *ready.desktop;
    std::unique_ptr<SmallDataFolder> folder;
    LiveSpeakerMonitor monitor;
};

} // namespace

// The service answers: the text lands in the field, all of it heard, and the user learns why.
TEST_F(DiskFull, ADictationLongerThanTheRoomLeftBecomesTextAndTheUserIsTold)
{
    open();
    if (IsSkipped() || HasFatalFailure())
        return;
    AppProcess &app = *desktop.app();
    const QString text = QStringLiteral("Письмо коллеге о планах на неделю");
    desktop.service().setTranscript(text);
    const qint64 speechMs = Speaker::durationMs(longSpeechWav());
    ASSERT_GT(speechMs, 8000);

    ASSERT_TRUE(folder->leaveRoom(kRoomAtKeyDown));
    const qint64 room = folder->freeBytes();
    std::cout << "room at key-down " << room << " bytes, speech " << speechMs << " ms" << std::endl;
    const auto run = desktop.dictate(*ready.field, longSpeechWav(), text, 40s);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    EXPECT_TRUE(app.findLine(QRegularExpression(QStringLiteral("Recording kept in memory")), run.firstLine))
        << "the recording did not go through memory\n" << app.transcript(80).toStdString();

    // One upload, with the whole dictation: far more than the journal had room for.
    const auto uploads = desktop.service().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const qint64 uploaded = uploadedMs(uploads.front());
    std::cout << "uploaded " << uploaded << " ms" << std::endl;
    EXPECT_GT(uploaded, room * 1000 / kBytesPerSecond + 3000) << "the upload lost the audio the disk had no room for";
    EXPECT_GE(uploaded, speechMs - 1000);

    // The user is told, in Russian, on the overlay; a dictation just like it tells it again.
    const QStringList shown = openNotice(kHeldTitle, [&] {
        ready.field->send(QStringLiteral("set "));
        return ready.field->waitForValue(QString(), 10s) && folder->leaveRoom(kRoomAtKeyDown)
            && desktop.dictate(*ready.field, longSpeechWav(), text, 40s).delivered;
    });
    ASSERT_TRUE(shown.contains(kHeldTitle)) << shown.join(QStringLiteral(" | ")).toStdString() << "\n" << app.transcript(60).toStdString();
    EXPECT_TRUE(saveScreen(QStringLiteral("e2e-diskfull-delivered-notice")));
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "Текст готов, но аудио записи не сохранено: на диске закончилось место. Освободи место для новых записей.")))
        << shown.join(QStringLiteral(" | ")).toStdString();
    // Nothing waits in memory for a dictation that became text.
    EXPECT_TRUE(waitUntil([] { return heldRecordings().isEmpty(); }, 10s)) << heldRecordings().join(u' ').toStdString();
}

// The service refuses the upload: the recording waits in memory, not on the full disk; once
// the user makes room it waits under "Ожидают обработки" and becomes text when retried.
TEST_F(DiskFull, ARefusedDictationWaitsInMemoryAndIsOfferedOnceThereIsRoom)
{
    open();
    if (IsSkipped() || HasFatalFailure())
        return;
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    DraftWatcher drafts(DictationDesktop::owner());
    desktop.service().setUploadStatus(500);
    const qint64 speechMs = Speaker::durationMs(longSpeechWav());

    ASSERT_TRUE(folder->leaveRoom(kRoomAtKeyDown));
    const auto run = desktop.dictate(*ready.field, longSpeechWav(), std::nullopt);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !desktop.service().uploads().empty(); }, 30s)) << app.transcript(80).toStdString();
    ASSERT_TRUE(waitUntil([] { return heldRecordings().size() == 1; }, 20s))
        << "the refused recording is not held: " << heldRecordings().join(u' ').toStdString() << "\n" << app.transcript(80).toStdString();
    const QString requestId = heldRecordings().front();
    EXPECT_TRUE(drafts.pending().isEmpty()) << "a draft was written on the full disk: " << drafts.pending().join(u' ').toStdString();

    const QStringList shown = openNotice(kHeldTitle);
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "Запись пока хранится в памяти: на диске закончилось место. Освободи место, и она сохранится среди ожидающих.")))
        << shown.join(QStringLiteral(" | ")).toStdString() << "\n" << app.transcript(60).toStdString();
    EXPECT_TRUE(saveScreen(QStringLiteral("e2e-diskfull-held-notice")));

    // Room is made: the held recording moves among the waiting ones, its audio whole.
    folder->makeRoom();
    ASSERT_TRUE(waitUntil([&] { return drafts.pending().contains(requestId); }, 60s))
        << "pending: " << drafts.pending().join(u' ').toStdString() << "\n" << app.transcript(60).toStdString();
    EXPECT_TRUE(waitUntil([] { return heldRecordings().isEmpty(); }, 10s));
    const QByteArray audio = test::TestEnvironment::readFile(CloudRetryStore(DictationDesktop::owner()).fileURL(requestId, QStringLiteral("wav")));
    EXPECT_GE((audio.size() - 44) * 1000 / kBytesPerSecond, speechMs - 1000) << audio.size() << " bytes";
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Ожидают обработки: 1")); }, 20s))
        << shownBy(pid).toStdString();
    // Raised first: the grab is of the screen, where the field's window lies over its corner.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    app.saveScreenshot(QStringLiteral("e2e-diskfull-waiting"));

    // Retried with the service answering again, it becomes text.
    const QString text = QStringLiteral("Запись дождалась места на диске.");
    desktop.service().setTranscript(text);
    desktop.service().setUploadStatus(200);
    ASSERT_TRUE(waitUntil([&] { return drafts.isResolved(requestId) || pressAccessible(pid, QStringLiteral("Ожидают обработки: 1")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return drafts.isResolved(requestId) || pressAccessible(pid, QStringLiteral("Обработать все")); }, 10s))
        << shownBy(pid).toStdString();
    EXPECT_TRUE(waitUntil([&] { return drafts.isResolved(requestId); }, 40s)) << app.transcript(60).toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedReading(text) == 1; }, 15s));
}

// No room at all at key-down: the start fails with a Russian sentence; the file system's own
// words stay in the log.
TEST_F(DiskFull, NoRoomAtKeyDownIsToldInARussianSentence)
{
    open();
    if (IsSkipped() || HasFatalFailure())
        return;
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    ASSERT_TRUE(ready.field->bringToFront());
    ASSERT_TRUE(folder->leaveRoom(0)) << folder->freeBytes() << " bytes left";

    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    const QString title = QStringLiteral("Не удалось начать запись");
    keys.press(Keyboard::rightControl);
    const bool failed = waitUntil([&] { return accessibleTextsContain(pid, title); }, 15s);
    keys.release(Keyboard::rightControl);
    ASSERT_TRUE(failed) << shownBy(pid).toStdString() << "\n" << app.transcript(60).toStdString();

    // Another press with no room tells it again.
    const QStringList shown = openNotice(title, [&] {
        keys.press(Keyboard::rightControl);
        const bool again = waitUntil([&] { return overlayExtents(pid, title).has_value(); }, 15s);
        keys.release(Keyboard::rightControl);
        return again;
    });
    ASSERT_TRUE(shown.contains(title)) << shown.join(QStringLiteral(" | ")).toStdString();
    saveScreen(QStringLiteral("e2e-diskfull-no-room-notice"));
    const QString sentence = QStringLiteral("На диске не осталось места. Освободи место и попробуй ещё раз.");
    // The sentence as the overlay's details read it, nothing else.
    EXPECT_TRUE(shown.contains(sentence)) << shown.join(QStringLiteral(" | ")).toStdString();
    // Wherever the failure is told (the main window's notice bar too), it is told in Russian.
    for (const QString &line : accessibleTexts(pid).filter(title))
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << "English in: " << line.toStdString();
    // Nowhere does the application show the file system's own words.
    const QString everything = shownBy(pid);
    EXPECT_FALSE(everything.contains(QStringLiteral("POSIX"))) << everything.toStdString();
    EXPECT_FALSE(everything.contains(QStringLiteral("No space"))) << everything.toStdString();
}
