#include "screenreader.h"

#include "desktopharness.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace vesko::e2e {

namespace {

// What Orca speaks goes to its "speech" log, which a file handler writes out line by line (its
// debug file is buffered, and writing every event there slows it down on a busy machine).
// Orca is run from its own script with two of its functions replaced: it would kill every
// other Orca of this user (another test desktop's, or the person's own) with --replace, or
// refuse to start beside one without it; and it would name the process "orca", which other
// Orcas look for.
constexpr const char *kLauncher =
    "import logging, sys\n"
    "handler = logging.FileHandler(sys.argv[1], encoding='utf-8')\n"
    "handler.setFormatter(logging.Formatter('%(message)s'))\n"
    "logging.getLogger('speech').addHandler(handler)\n"
    "sys.argv = ['orca'] + sys.argv[2:]\n"
    // Its debug file, when asked for, line by line as well: a killed Orca leaves it whole.
    "import builtins\n"
    "plain_open = builtins.open\n"
    "debug = sys.argv[sys.argv.index('--debug-file') + 1] if '--debug-file' in sys.argv else None\n"
    "builtins.open = lambda f, m='r', *a, **k: plain_open(f, m, 1, *a[1:], **k) if f == debug and not a else plain_open(f, m, *a, **k)\n"
    "script = '/usr/bin/orca'\n"
    "orca = {'__name__': 'orca_under_test', '__file__': script}\n"
    "exec(compile(plain_open(script).read(), script, 'exec'), orca)\n"
    "orca['otherOrcas'] = lambda: []\n"
    "orca['setProcessName'] = lambda name: None\n"
    "sys.exit(orca['main']())\n";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

ScreenReader::ScreenReader() : m_environment(QProcessEnvironment::systemEnvironment())
{
    m_environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
}

ScreenReader::~ScreenReader() { stop(); }

bool ScreenReader::start(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString socket = m_dir.filePath(QStringLiteral("speechd.sock"));
    QDir(m_dir.path()).mkpath(QStringLiteral("speechd/modules"));
    QDir(m_dir.path()).mkpath(QStringLiteral("speechd-log"));
    QDir(m_dir.path()).mkpath(QStringLiteral("orca"));
    // The dummy module says nothing aloud, for every language.
    if (!writeFile(m_dir.filePath(QStringLiteral("speechd/speechd.conf")),
                   "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\nLanguageDefaultModule \"ru\" \"dummy\"\n"
                   "LanguageDefaultModule \"en\" \"dummy\"\nAudioOutputMethod \"pulse\"\nLogLevel 3\n")
        || !writeFile(m_dir.filePath(QStringLiteral("orca-launcher.py")), kLauncher))
        return fail(QStringLiteral("could not write the configuration"));

    QProcessEnvironment environment = m_environment;
    m_speech.setProcessEnvironment(environment);
    m_speech.setProcessChannelMode(QProcess::MergedChannels);
    m_speech.setStandardOutputFile(m_dir.filePath(QStringLiteral("speechd-log/output")));
    m_speech.start(QStringLiteral("speech-dispatcher"),
                   {QStringLiteral("-s"), QStringLiteral("-t"), QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("unix_socket"),
                    QStringLiteral("-S"), socket, QStringLiteral("-C"), m_dir.filePath(QStringLiteral("speechd")),
                    QStringLiteral("-L"), m_dir.filePath(QStringLiteral("speechd-log")), QStringLiteral("-P"),
                    m_dir.filePath(QStringLiteral("speechd.pid"))});
    if (!m_speech.waitForStarted(10000))
        return fail(QStringLiteral("speech-dispatcher did not start: ") + m_speech.errorString());
    if (!waitUntil([&] { return QFile::exists(socket) || m_speech.state() == QProcess::NotRunning; }, 20s)
        || m_speech.state() == QProcess::NotRunning)
        return fail(QStringLiteral("speech-dispatcher opened no socket: ") + readFile(m_dir.filePath(QStringLiteral("speechd-log/output"))));

    environment.insert(QStringLiteral("SPEECHD_ADDRESS"), QStringLiteral("unix_socket:") + socket);
    // Orca's own words in English, whatever the machine's language; the application's stay Russian.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("PYTHONPATH"));
    m_orca.setProcessEnvironment(environment);
    m_orca.setProcessChannelMode(QProcess::MergedChannels);
    m_orca.setStandardOutputFile(m_dir.filePath(QStringLiteral("orca-output")));
    QStringList orcaArguments{m_dir.filePath(QStringLiteral("orca-launcher.py")), m_dir.filePath(QStringLiteral("spoken")),
                              QStringLiteral("-u"), m_dir.filePath(QStringLiteral("orca"))};
    // Orca's own account of every event, for a failure that its speech alone does not explain.
    // Each Orca of a run has a file of its own: the first failure's is kept.
    static int started = 0;
    if (const QString debug = qEnvironmentVariable("VESKO_ORCA_DEBUG_FILE"); !debug.isEmpty())
        orcaArguments << QStringLiteral("--debug-file") << QStringLiteral("%1.%2").arg(debug).arg(++started);
    m_orca.start(QStringLiteral("/usr/bin/python3"), orcaArguments);
    if (!m_orca.waitForStarted(10000))
        return fail(QStringLiteral("Orca did not start: ") + m_orca.errorString());
    // Its greeting is the first thing it says once it listens to the desktop.
    if (!waitForSpoken(QRegularExpression(QStringLiteral(".")), 60s) || m_orca.state() == QProcess::NotRunning)
        return fail(QStringLiteral("Orca said nothing: ") + readFile(m_dir.filePath(QStringLiteral("orca-output"))).right(3000));
    return true;
}

void ScreenReader::stop()
{
    end(m_orca);
    end(m_speech);
}

QStringList ScreenReader::spoken() const
{
    static const QString prefix = QStringLiteral("SPEECH OUTPUT: '");
    QStringList lines;
    const QString all = readFile(m_dir.filePath(QStringLiteral("spoken")));
    qsizetype at = 0;
    // An utterance may hold line breaks: each runs up to the next one's prefix.
    while ((at = all.indexOf(prefix, at)) >= 0) {
        at += prefix.size();
        qsizetype next = all.indexOf(u'\n' + prefix, at);
        // The last one is whole only once its line has ended.
        if (next < 0) {
            if (!all.endsWith(u'\n'))
                break;
            next = all.size() - 1;
        }
        QString line = all.mid(at, next - at);
        // A key's echo is followed by its voice.
        if (const qsizetype voice = line.indexOf(QStringLiteral("' {")); voice >= 0)
            line.truncate(voice + 1);
        const qsizetype quote = line.lastIndexOf(u'\'');
        if (quote >= 0)
            line.truncate(quote);
        lines << line;
        at = next;
    }
    return lines;
}

std::optional<QString> ScreenReader::waitForSpoken(const QRegularExpression &pattern, std::chrono::milliseconds timeout, qsizetype from) const
{
    std::optional<QString> found;
    waitUntil([&] {
        const QStringList lines = spoken();
        for (qsizetype i = from; i < lines.size(); ++i)
            if (pattern.match(lines[i]).hasMatch()) {
                found = lines[i];
                return true;
            }
        return false;
    }, timeout);
    return found;
}

QString ScreenReader::spokenSince(qsizetype from) const { return spoken().mid(from).join(u'\n'); }

QString ScreenReader::logTail(int lines) const
{
    const QStringList all = readFile(m_dir.filePath(QStringLiteral("orca-output"))).split(u'\n');
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

} // namespace vesko::e2e
