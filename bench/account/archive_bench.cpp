// The account archive at its largest, through the builder and the writer: 10,000 notes (their
// JSON and CSV made by the builder) and 400 conversations with 2 GB of audio in 400 files, against a plain copy of the same audio into one file (both flushed to
// disk, both reading warm files). Prints the times, their ratio (target: at most 1.5) and the
// peak memory before and after the audio is streamed (targets: under 256 MiB in all, the audio
// adding under 16 MiB). With --huge it also writes one 4.5 GiB entry from a sparse file and
// asks `unzip -t` about it.
//
//   build/bench/account_archive_bench [--mb 2048] [--files 400] [--huge]
// The files live in a folder of the working directory, removed at the end.

#include <account/archive/accountarchivebuilder.h>
#include <account/archive/streamingzip.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace vesko::archive;

namespace {

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

bool writeFile(const QString &path, qint64 bytes, char seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131 + seed) & 0xFF);
    for (qint64 left = bytes; left > 0; left -= chunk.size())
        file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return file.flush();
}

/// Copies every file into one file in 1 MiB chunks and flushes it: what the disk allows.
double plainCopy(const QStringList &files, const QString &target)
{
    QElapsedTimer timer;
    timer.start();
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> chunk(1 << 20);
    for (const QString &path : files) {
        const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ssize_t n = 0;
        while ((n = ::read(in, chunk.data(), chunk.size())) > 0) {
            if (::write(out, chunk.data(), std::size_t(n)) != n)
                std::abort();
        }
        ::close(in);
    }
    ::fsync(out);
    ::close(out);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 2048;
    int fileCount = 400;
    bool huge = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--mb") && i + 1 < argc)
            megabytes = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
            fileCount = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--huge"))
            huge = true;
    }
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/archive-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    const qint64 perFile = megabytes * 1024 * 1024 / fileCount;
    QStringList files;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("audio-%1.m4a").arg(i));
        if (!writeFile(path, perFile, char(i)))
            return 1;
        files << path;
    }
    std::printf("%d audio files of %.1f MiB in %s\n", fileCount, double(perFile) / 1048576.0, qPrintable(dir.path()));

    const QString owner = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-000000000000");
    AccountArchiveSnapshot snapshot;
    snapshot.createdAt = QStringLiteral("2026-03-01T09:00:00.000Z");
    for (int i = 0; i < 10'000; ++i) {
        vesko::SharedTranscriptSnapshot note;
        note.id = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-%1").arg(i, 12, 10, QLatin1Char('0'));
        note.createdAt = QStringLiteral("2026-03-01T09:00:00Z");
        note.language = QStringLiteral("ru");
        note.mode = QStringLiteral("dictation");
        note.rawText = QStringLiteral("Заметка номер %1: договорились перенести встречу на четверг и подготовить отчёт.").arg(i);
        note.cleanText = note.rawText;
        note.status = QStringLiteral("done");
        note.wordCount = 11;
        snapshot.notes.push_back(note);
    }
    QList<vesko::ConversationAudioInventory::Item> inventory;
    for (int i = 0; i < fileCount; ++i) {
        vesko::ConversationRecord record(owner, QStringLiteral("Созвон %1").arg(i));
        record.id = QStringLiteral("1c8c6c4e-8f43-4f7b-9a62-%1").arg(i, 12, 10, QLatin1Char('0'));
        snapshot.conversations.append(record);
        inventory.append({record.id, {files[i]}, perFile, {}});
    }
    const QString recordings = dir.filePath(QStringLiteral("Recordings"));
    QDir().mkpath(recordings);
    QElapsedTimer building;
    building.start();
    const std::vector<StreamingZIP::Entry> entries = AccountArchiveBuilder::build(snapshot, inventory, owner, false, true, recordings);
    const double buildMs = double(building.nsecsElapsed()) / 1e6;
    std::printf("%-44s %10.0f ms   %zu entries\n", "builder (10,000 notes, 400 conversations)", buildMs, entries.size());

    // Warm both readers alike, then alternate the plain copy and the archive, three of each,
    // and keep the fastest of each (the machine is shared).
    plainCopy(files, dir.filePath(QStringLiteral("warm.bin")));
    QFile::remove(dir.filePath(QStringLiteral("warm.bin")));
    const double rssBefore = peakRssMiB();
    double copyMs = 1e300;
    double zipMs = 1e300;
    int reports = 0;
    for (int round = 0; round < 3; ++round) {
        copyMs = std::min(copyMs, plainCopy(files, dir.filePath(QStringLiteral("copy.bin"))));
        QFile::remove(dir.filePath(QStringLiteral("copy.bin")));
        QElapsedTimer timer;
        timer.start();
        reports = 0;
        StreamingZIP::write(entries, dir.filePath(QStringLiteral("archive.zip")), [&](double) { ++reports; });
        zipMs = std::min(zipMs, double(timer.nsecsElapsed()) / 1e6);
        QFile::remove(dir.filePath(QStringLiteral("archive.zip")));
    }
    const double rssAfter = peakRssMiB();
    QElapsedTimer timer;
    std::printf("%-44s %10.0f ms\n", "plain copy of the audio (flushed)", copyMs);
    std::printf("%-44s %10.0f ms   %.2f x the copy   target <= 1.50\n", "archive of notes and audio (flushed)", zipMs, zipMs / copyMs);
    std::printf("%-44s %10.1f MiB                target < 256 MiB\n", "peak memory after the write", rssAfter);
    std::printf("%-44s %10.1f MiB                target < 16 MiB\n", "added by streaming the audio", rssAfter - rssBefore);
    std::printf("%-44s %10d\n", "progress reports", reports);

    if (huge) {
        const QString sparse = dir.filePath(QStringLiteral("huge.bin"));
        const int fd = ::open(QFile::encodeName(sparse).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::ftruncate(fd, qint64(4608) * 1024 * 1024) != 0)
            return 1;
        ::close(fd);
        const QString zip = dir.filePath(QStringLiteral("huge.zip"));
        timer.start();
        StreamingZIP::write({{QStringLiteral("huge.bin"), std::nullopt, sparse}}, zip, [](double) {});
        std::printf("%-44s %10.0f ms\n", "one 4.5 GiB entry", double(timer.nsecsElapsed()) / 1e6);
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
        unzip.waitForFinished(-1);
        std::printf("%-44s %s", "unzip -t of it", unzip.readAllStandardOutput().constData());
        std::printf("%-44s %d\n", "unzip exit code", unzip.exitCode());
    }
    return 0;
}
