/*
 * Runs a local HTTP server in a Python process over a temporary tree of links to model files
 * fetched earlier. serve() links the files, starts the script and reads the port from its output,
 * so baseUrl() is of use only after serve() has succeeded. A test steers the running server
 * through two small control files in the tree, one for the transfer rate and one for forced
 * statuses. What was requested is recovered by parsing the server's error output.
 */
#include "fakemodelhub.h"

#include "desktopharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vesko::e2e {

FakeModelHub::FakeModelHub() = default;

FakeModelHub::~FakeModelHub()
{
    // This body runs before the members are destroyed, so the process is stopped before its tree
    // is deleted. It gets 5 seconds to end by itself and is killed after that.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
}

QString FakeModelHub::modelsFolder(const QString &name)
{
    // Parakeet's files are the engine's own tests' (one fetch a run for both).
    if (name == u"parakeet")
        return qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/parakeet-published");
    return qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/models/") + name;
}

PinnedModel FakeModelHub::parakeetTable() { return PinnedModel::parse(PinnedModel::builtinParakeet()); }

PinnedModel FakeModelHub::whisperTable(const QString &variant) { return PinnedModel::parse(PinnedModel::builtinWhisper(), variant); }

bool FakeModelHub::link(const PinnedModel &model, const QString &folder, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_tree.isValid())
        return fail(QStringLiteral("no folder for the hub's tree"));
    // The hub's paths as links to the fetched files: nothing is copied.
    const QString served = m_tree.filePath(model.repository + QStringLiteral("/resolve/") + model.revision);
    if (!QDir().mkpath(served))
        return fail(QStringLiteral("cannot create ") + served);
    for (const ModelAsset &file : model.files) {
        const QString source = folder + QLatin1Char('/') + file.name;
        // A missing file reports size 0, so this catches it as well as a partly fetched one. Only
        // the size is compared, not the content.
        if (QFileInfo(source).size() != file.bytes)
            return fail(QStringLiteral("%1 is not the fetched file (run the fixtures that fetch it: scripts/fetch-model)").arg(source));
        // QFile::link() does not replace an existing name, so linking the same model a second time
        // fails here.
        if (!QFile::link(source, served + QLatin1Char('/') + file.name))
            return fail(QStringLiteral("cannot link ") + source);
    }
    return true;
}

bool FakeModelHub::serve(const std::vector<std::pair<PinnedModel, QString>> &models, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    for (const auto &[model, folder] : models)
        if (!link(model, folder, error))
            return false;
    // The hub streams a file of any size from its own process, whatever the test waits for
    // meanwhile.
    m_server.setProgram(QStringLiteral("python3"));
    // "-u" keeps Python from buffering its output; through a pipe, the line with the port could
    // otherwise stay unseen until the wait below runs out.
    m_server.setArguments({QStringLiteral("-u"), QStringLiteral(VESKO_MODEL_HUB_SCRIPT), m_tree.path()});
    m_server.start();
    if (!m_server.waitForStarted(10000))
        return fail(QStringLiteral("the model hub did not start"));
    static const QRegularExpression serving(QStringLiteral("port (\\d+)"));
    QString out;
    const bool up = waitUntil(
        [&] {
            out += QString::fromUtf8(m_server.readAllStandardOutput());
            const QRegularExpressionMatch match = serving.match(out);
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
            // A dead process ends the wait too, so a script that fails at once does not cost the
            // full 15 seconds. The port check below tells that case from success.
            return m_port > 0 || m_server.state() == QProcess::NotRunning;
        },
        15s);
    if (!up || m_port <= 0)
        return fail(QStringLiteral("the hub did not say its port: ") + out + QString::fromUtf8(m_server.readAllStandardError()));
    return true;
}

QUrl FakeModelHub::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

QStringList FakeModelHub::requests()
{
    QStringList paths;
    for (const Answer &answer : answers())
        paths << answer.path;
    return paths;
}

std::vector<FakeModelHub::Answer> FakeModelHub::answers()
{
    // Reading drains the process's output, so it is gathered in m_log and the whole log is parsed
    // afresh at each call. A line holding "GET /a/resolve/b/c HTTP/1.1" in quotes, then 206
    // range=bytes=100-, gives that path, 206 and "bytes=100-".
    m_log += QString::fromUtf8(m_server.readAllStandardError());
    static const QRegularExpression get(QStringLiteral("\"GET ([^ ]+) HTTP/[0-9.]+\" (\\d+) range=([^\n]*)"));
    std::vector<Answer> out;
    for (auto it = get.globalMatch(m_log); it.hasNext();) {
        const auto match = it.next();
        out.push_back({match.captured(1), match.captured(2).toInt(), match.captured(3).trimmed().toLatin1()});
    }
    return out;
}

namespace {
bool writeControl(const QString &path, const QByteArray &bytes)
{
    // Whole at once: the hub reads it at every request.
    QFile file(path + QStringLiteral(".new"));
    // QFile::rename() refuses an existing target, so the old file is removed first; having no old
    // file is not an error. The new file is closed before it is renamed.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
           && (file.close(), QFile::remove(path) || !QFile::exists(path)) && QFile::rename(path + QStringLiteral(".new"), path);
}
} // namespace

bool FakeModelHub::setRate(qint64 bytesPerSecond)
{
    const QString path = m_tree.filePath(QStringLiteral(".rate"));
    // No rate file means no limit, and removing one that was never written counts as success.
    if (bytesPerSecond <= 0)
        return QFile::remove(path) || !QFile::exists(path);
    return writeControl(path, QByteArray::number(bytesPerSecond));
}

bool FakeModelHub::setStatus(const QString &path, int status)
{
    if (status == 0)
        m_statuses.erase(path);
    else
        m_statuses[path] = status;
    // The file is rewritten from the whole map at each call, one path to a line, such as
    // "/a/resolve/b/c 404". Clearing the last status leaves an empty file.
    QByteArray lines;
    for (const auto &[p, s] : m_statuses)
        lines += p.toUtf8() + ' ' + QByteArray::number(s) + '\n';
    return writeControl(m_tree.filePath(QStringLiteral(".status")), lines);
}

bool FakeModelHub::replaceFile(const PinnedModel &model, const QString &name, const QByteArray &bytes)
{
    // Writing through the link would change the fetched file itself, which other tests of the run
    // use too.
    const QString served = m_tree.filePath(model.repository + QStringLiteral("/resolve/") + model.revision + QLatin1Char('/') + name);
    QFile::remove(served); // the link, not the fetched file
    QFile file(served);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same layout that link() builds in the tree, with a leading slash: the form that setStatus()
// takes and that answers() reports.
QString FakeModelHub::pathOf(const PinnedModel &model, const QString &name)
{
    return QLatin1Char('/') + model.repository + QStringLiteral("/resolve/") + model.revision + QLatin1Char('/') + name;
}

} // namespace vesko::e2e
