/*
 * Gives the test desktop a virtual microphone by loading two sound server modules through pactl,
 * and sends key chords through Keyboard. The constructor loads the modules, then sets the default
 * source and sink, and records success in what isReady() returns; the destructor unloads the
 * modules by their recorded indices and points the defaults at the speaker.
 */
#include "conversationdesktop.h"

#include "desktopharness.h"

#include <QFile>
#include <QProcess>

#include <optional>

namespace vesko::e2e {

namespace {

constexpr unsigned leftControl = 37;
constexpr unsigned leftAlt = 64;

/// pactl's output; nothing when it failed.
std::optional<QString> pactl(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), arguments);
    // An empty output is still success, as the set-default commands print nothing; the constructor
    // checks for a missing index itself.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

ConversationSinks::ConversationSinks()
{
    // The order matters: the remap source names the null sink's monitor as its master, so the sink
    // must exist first.
    for (const QStringList &module :
         {QStringList{QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vesko_mic"), QStringLiteral("sink_properties=device.description=Mic")},
          QStringList{QStringLiteral("module-remap-source"), QStringLiteral("master=vesko_mic.monitor"), QStringLiteral("source_name=vesko_mic_in"),
                      QStringLiteral("source_properties=device.description=Microphone")}}) {
        const std::optional<QString> index = pactl(QStringList{QStringLiteral("load-module")} + module);
        if (!index || index->isEmpty())
            return;
        // Prepended so that the destructor unloads in reverse: indices 20 and 21 are kept as 21,
        // 20, and the source goes before its sink.
        m_modules.prepend(*index);
    }
    m_ready = pactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_mic_in")})
              && pactl({QStringLiteral("set-default-sink"), QLatin1String(callSink)});
}

ConversationSinks::~ConversationSinks()
{
    for (const QString &index : m_modules)
        pactl({QStringLiteral("unload-module"), index});
    // The dictation tests hear the speaker's monitor.
    pactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_speaker.monitor")});
    pactl({QStringLiteral("set-default-sink"), QLatin1String(callSink)});
}

bool ConversationSinks::synthesize(const QString &phrase, const QString &voice, const QString &path)
{
    return Speaker::synthesize(phrase, path, voice);
}

bool ConversationSinks::playInto(const char *sink, const QString &path, std::chrono::milliseconds timeout)
{
    return Speaker::playInto(sink, path, timeout);
}

// True means the keys were sent, not that a program reacted. The modifiers enclose the tap and are
// let go in reverse order.
bool pressChord(unsigned keycode)
{
    Keyboard keys;
    if (!keys.isAvailable())
        return false;
    keys.press(leftControl);
    keys.press(leftAlt);
    keys.tap(keycode);
    keys.release(leftAlt);
    keys.release(leftControl);
    return true;
}

} // namespace vesko::e2e
