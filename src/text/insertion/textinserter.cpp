/*
 * Puts text into another application by offering it on the clipboard and then pressing that
 * application's paste chord. Both entry points, one awaited and one fire-and-forget, check the
 * caller's condition, fall back to a plain copy when keys cannot reach the target, make the offer,
 * yield one turn of the event loop and check again before the key step. They share the active
 * operation, which a newer offer replaces, and the last failure code, which is cleared at the
 * start of each paste. The application's identity string decides chord, timing and clipboard
 * flags. The rest keeps small per-note insertion records in the settings and builds a badge text
 * from them.
 */
#include "textinserter.h"

#include "clipboardcopy.h"
#include "clock.h"
#include "logging.h"
#include "rtftext.h"
#include "typedsettings.h"

#include <QCoreApplication>
#include <QTimer>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcInserter, "TextInserter")

namespace {
// True for an empty string as well, which richTextPayload relies on when the plain text sits at
// the very start or end.
bool isWhitespaceOnly(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// Resumes the caller after one more turn of the event loop.
struct NextTurn {
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Even with a delay of 0 the timer fires from the event loop, never inside this call, so
        // events already waiting get a chance to change focus or replace the paste. The
        // application object is the timer's context: once it is destroyed the handle is not
        // resumed.
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const {}
};
// Asks the target's accessibility side whether it answers. The window lookup happens before the
// hop to the worker, and the work captures the process id by value because it runs later.
QCoro::Task<bool> defaultTargetResponds(WindowSystem *windows, qint32 pid)
{
    if (!windows->application(pid))
        co_return true; // gone: nothing to wait for
    auto work = [pid] { return AtspiAccessibility::applicationResponds(pid); };
    co_return co_await AtspiAccessibility::run(std::move(work));
}
} // namespace

TextInserter::TextInserter(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // The lambda is a plain function that passes its captured pointer on as an argument. The
    // coroutine copies its arguments into its own frame, so it does not depend on the lambda's
    // captures staying alive. The window system itself must outlive any pending question.
    targetResponds = [windows = m_services.windows](qint32 pid) { return defaultTargetResponds(windows, pid); };
}

TextInserter::~TextInserter() = default;

// Exact, case-sensitive match, as in the lists below; an empty identity matches none of them. A
// hit gives the offer a 5 s restore delay in place of 500 ms and clears its transient flag.
bool TextInserter::isRemoteDesktop(const QString &identity)
{
    static const QStringList ids{
        QStringLiteral("com.microsoft.rdc"), QStringLiteral("com.microsoft.rdc.macos"),
        QStringLiteral("com.microsoft.windowsapp"), QStringLiteral("com.citrix.receiver.nomas"),
        // Linux remote-desktop clients.
        QStringLiteral("org.remmina.Remmina"), QStringLiteral("remmina"), QStringLiteral("org.freerdp.FreeRDP"),
        QStringLiteral("xfreerdp"), QStringLiteral("wlfreerdp"), QStringLiteral("com.citrix.receiver"),
        QStringLiteral("wfica"), QStringLiteral("org.gnome.Connections"),
    };
    return ids.contains(identity);
}

// Unlike remote desktops, these keep the short restore delay; only the transient flag is cleared.
bool TextInserter::isScreenSharing(const QString &identity)
{
    static const QStringList ids{
        QStringLiteral("com.apple.ScreenSharing"), QStringLiteral("com.parallels.desktop.console"),
        QStringLiteral("com.vmware.fusion"), QStringLiteral("com.utmapp.UTM"),
        QStringLiteral("org.virtualbox.app.VirtualBoxVM"), QStringLiteral("com.teamviewer.TeamViewer"),
        QStringLiteral("com.philandro.anydesk"), QStringLiteral("com.p5sys.jump.mac.viewer"),
        // Linux viewers and virtual machines.
        QStringLiteral("virtualbox"), QStringLiteral("VirtualBoxVM"), QStringLiteral("virt-manager"),
        QStringLiteral("org.virt_manager.virt-manager"), QStringLiteral("org.gnome.Boxes"),
        QStringLiteral("vmware"), QStringLiteral("vmplayer"), QStringLiteral("remote-viewer"),
        QStringLiteral("com.teamviewer.TeamViewer"), QStringLiteral("teamviewer"), QStringLiteral("anydesk"),
        QStringLiteral("com.anydesk.Anydesk"), QStringLiteral("vncviewer"), QStringLiteral("org.tigervnc.vncviewer"),
    };
    return ids.contains(identity);
}

bool TextInserter::isTerminalIdentity(const QString &identity)
{
    static const QStringList ids{
        QStringLiteral("com.apple.Terminal"), QStringLiteral("com.googlecode.iterm2"),
        QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.gnome.Console"), QStringLiteral("org.gnome.Ptyxis"),
        QStringLiteral("org.kde.konsole"), QStringLiteral("org.kde.yakuake"), QStringLiteral("xfce4-terminal"),
        QStringLiteral("org.xfce.Terminal"), QStringLiteral("xterm"), QStringLiteral("uxterm"),
        QStringLiteral("kitty"), QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("Alacritty"),
        QStringLiteral("alacritty"), QStringLiteral("org.alacritty.Alacritty"), QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("com.gexperts.Tilix"), QStringLiteral("terminator"), QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"), QStringLiteral("mate-terminal"), QStringLiteral("urxvt"),
        QStringLiteral("rxvt-unicode"), QStringLiteral("st"), QStringLiteral("foot"), QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm"), QStringLiteral("guake"),
        QStringLiteral("tilda"), QStringLiteral("io.elementary.terminal"), QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("Eterm"), QStringLiteral("sakura"), QStringLiteral("terminology"), QStringLiteral("cool-retro-term"),
    };
    return ids.contains(identity);
}

// Several names here are also in the terminal list, so callers must ask this question first or
// exclude it explicitly.
bool TextInserter::pastesPrimary(const QString &identity)
{
    static const QStringList ids{
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm"),
        QStringLiteral("urxvt"), QStringLiteral("rxvt-unicode"), QStringLiteral("rxvt"), QStringLiteral("Eterm"),
    };
    return ids.contains(identity);
}

void TextInserter::rememberPasteIgnored(qint32 pid)
{
    const auto app = m_services.windows->application(pid);
    // The identity is stored beside the process id because the system reuses ids. If 500 was
    // stored for one program and later belongs to another, the comparison in pasteIgnoredBy fails
    // and the new program gets the normal paste.
    m_pasteIgnored.insert(pid, app ? app->identity : QString());
}

void TextInserter::forgetPasteIgnored(qint32 pid)
{
    m_pasteIgnored.remove(pid);
}

bool TextInserter::pasteIgnoredBy(qint32 pid) const
{
    const auto it = m_pasteIgnored.constFind(pid);
    if (it == m_pasteIgnored.constEnd())
        return false;
    const auto app = m_services.windows->application(pid);
    // A process the window system no longer knows gives false, even while its entry is still in
    // the map.
    return app && app->identity == *it;
}

QCoro::Task<std::optional<QList<ClipboardItem>>> TextInserter::snapshotClipboard()
{
    co_return co_await m_services.clipboard->snapshot(snapshotByteLimit);
}

// Rich text goes along only when it says the same as the plain text, apart from whitespace around
// it. With rich content "Hello" and text "Hello " the trailing space is added by wrapText; with
// text "Say Hello" the part before is "Say ", so the result is null and only plain text is
// offered.
std::optional<QByteArray> TextInserter::richTextPayload(const std::optional<QByteArray> &richText, const QString &text)
{
    if (!richText)
        return std::nullopt;
    const auto plain = rtf::plainText(*richText);
    if (!plain)
        return std::nullopt;
    if (plain->text == text)
        return richText;
    const qsizetype at = text.indexOf(plain->text);
    // indexOf finds an empty string at 0, so the empty case needs its own test; otherwise rich
    // text without content would pass for any whitespace-only text.
    if (plain->text.isEmpty() || at < 0)
        return std::nullopt;
    const QString before = text.left(at);
    const QString after = text.mid(at + plain->text.size());
    if (!isWhitespaceOnly(before) || !isWhitespaceOnly(after))
        return std::nullopt;
    return rtf::wrapText(*richText, before, after);
}

QCoro::Task<TextInserter::Operation> TextInserter::offer(QString text, std::optional<QByteArray> richText,
                                                          std::optional<qint32> targetPid, bool deviceOnly,
                                                          bool keepText)
{
    // The previous operation ends before the clipboard is read, so the snapshot is not taken while
    // this inserter still has an earlier offer active.
    if (m_activePaste) {
        m_activePaste->finish();
        m_activePaste.reset();
    }
    auto snapshot = co_await snapshotClipboard();
    // Without the earlier contents there would be nothing to hand to the operation as its
    // original, so no offer is made and the clipboard is not written here.
    if (!snapshot) {
        m_lastFailure = QStringLiteral("clipboard-snapshot-unavailable");
        co_return {};
    }
    // Stays empty without a target or when the window system does not know it. The default checks
    // then all answer no: the offer is transient, has a 500 ms restore delay and does not use
    // PRIMARY.
    QString identity;
    if (targetPid)
        if (const auto app = m_services.windows->application(*targetPid))
            identity = app->identity;

    PasteOperation::Setup setup;
    setup.text = text;
    setup.richText = richTextPayload(richText, text);
    setup.clipboard = m_services.clipboard;
    setup.clock = m_services.clock;
    setup.original = std::move(*snapshot);
    setup.secret = deviceOnly;
    setup.targetPid = targetPid;
    setup.hungLimit = hungLimit;
    setup.keepText = keepText;
    setup.primary = pastesPrimary(identity);
    // xterm pastes PRIMARY as it is asked, without a question that would read it again.
    setup.keepUntilConfirmed = text.contains(u'\n') && isTerminal && isTerminal(identity) && !setup.primary;
    if (isRemoteDesktop(identity)) {
        setup.transient = false;
        setup.restoreDelay = 5s;
    } else {
        setup.transient = !isScreenSharing(identity);
        setup.restoreDelay = 500ms;
    }
    if (targetPid) {
        // Copies the function and the process id, so replacing targetResponds later does not
        // affect an operation already created.
        setup.targetResponds = [responds = targetResponds, pid = *targetPid]() { return responds(pid); };
    }
    // xterm's selection is the person's: the offer takes it only for the paste.
    if (setup.primary)
        co_await m_services.clipboard->keepPrimary();
    Operation operation(new PasteOperation(std::move(setup)));
    // The operation becomes active only after its offer was written; on failure the caller gets
    // null and no key is pressed.
    if (!operation->writeOffer()) {
        m_lastFailure = QStringLiteral("clipboard-offer-failed");
        co_return {};
    }
    m_activePaste = operation;
    qCDebug(lcInserter, "Paste offered id=%s chars=%d", qPrintable(operation->id.toString(QUuid::WithoutBraces)),
            int(text.size()));
    co_return operation;
}

QCoro::Task<TextInserter::Operation> TextInserter::pasteAndWaitForKey(QString text, std::optional<QByteArray> richText,
                                                                       std::optional<qint32> targetPid,
                                                                       std::function<QCoro::Task<bool>()> stillValid,
                                                                       bool deviceOnly, bool keepText)
{
    // Cleared first so that a code left from an earlier paste is not read as the result of this
    // one.
    m_lastFailure.reset();
    bool allowed = !text.isEmpty();
    if (allowed)
        allowed = co_await stillValid();
    if (!allowed) {
        m_lastFailure = QStringLiteral("invalidated-before-offer");
        co_return {};
    }
    // Tested before any offer: an unreachable target gets a plain copy that stays, and the caller
    // sees null with "copy-only".
    if (targetPid && !m_services.windows->canDeliver(*targetPid)) {
        copyOnly(text);
        co_return {};
    }
    auto operation = co_await offer(text, richText, targetPid, deviceOnly, keepText);
    if (!operation)
        co_return {};
    co_await NextTurn{};
    bool valid = false;
    // The caller's check is awaited only while this operation is still the active one. Another
    // paste may have taken its place during the yielded turn.
    if (m_activePaste == operation)
        valid = co_await stillValid();
    // Called even when the check failed, because this step also cancels the operation and records
    // the reason.
    if (!performKeyStep(operation, targetPid, valid))
        co_return {};
    co_return operation;
}

namespace {
// The inserter is held through a QPointer, which turns null when the object is destroyed, and is
// tested again after each suspension. The other parameters are taken by value so that they live in
// the coroutine frame after paste() has returned.
QCoro::Task<> runPaste(QPointer<TextInserter> inserter, QString text, std::optional<QByteArray> richText, qint32 pid,
                       std::function<bool()> stillValid, bool deviceOnly, bool keepText)
{
    auto operation = co_await inserter->offer(text, richText, pid, deviceOnly, keepText);
    if (!operation || !inserter)
        co_return;
    // Only a weak reference is kept across the yielded turn, so this coroutine does not prolong
    // the life of an operation that was cancelled or replaced meanwhile. If lock() then gives
    // null, no key is pressed.
    std::weak_ptr<PasteOperation> weak = operation;
    operation.reset();
    co_await NextTurn{};
    auto alive = weak.lock();
    if (!inserter || !alive)
        co_return;
    const bool valid = inserter->activePaste() == alive && stillValid();
    inserter->performKeyStep(alive, pid, valid);
}
} // namespace

// Returns before the outcome is known. Only an empty text, a failed first check or an unreachable
// target is certain to be in lastFailure() on return; later failures appear there once the
// coroutine gets that far.
void TextInserter::paste(QString text, std::optional<QByteArray> richText, qint32 targetPid,
                         std::function<bool()> stillValid, bool deviceOnly, bool keepText)
{
    m_lastFailure.reset();
    if (text.isEmpty() || !stillValid()) {
        m_lastFailure = QStringLiteral("invalidated-before-offer");
        return;
    }
    if (!m_services.windows->canDeliver(targetPid)) {
        copyOnly(text);
        return;
    }
    runPaste(QPointer<TextInserter>(this), text, richText, targetPid, std::move(stillValid), deviceOnly, keepText);
}

// The last gate before the key. The operation must still be the active one, the caller's check
// must hold and, if a target is given, it must be in front: with target 4120 and 4188 in front, or
// nothing in front, no key is sent. Without a target the front window is not compared.
bool TextInserter::performKeyStep(const Operation &operation, std::optional<qint32> targetPid, bool stillValid)
{
    bool may = operation && operation == m_activePaste && stillValid;
    if (may && targetPid)
        may = m_services.windows->frontmostPid() == targetPid;
    if (may) {
        if (postPasteKey(targetPid))
            return true;
        m_lastFailure = QStringLiteral("keyboard-event-unavailable");
    } else {
        m_lastFailure = QStringLiteral("focus-or-context-changed-before-key");
    }
    if (operation) {
        // The outcome is set before finish(), so the operation is already marked as cancelled when
        // it ends. cancelActivePaste keeps the same order.
        operation->outcome = PasteOutcome::cancelled;
        operation->finish();
    }
    return false;
}

bool TextInserter::postPasteKey(std::optional<qint32> targetPid)
{
    if (postPaste)
        return postPaste();
    KeySender *keys = m_services.keys;
    if (!keys || !keys->isAvailable())
        return false;
    PasteChord chord = PasteChord::ctrlV;
    if (targetPid)
        if (const auto app = m_services.windows->application(*targetPid)) {
            // The order matters: xterm is also a terminal by the default check and would otherwise
            // get Ctrl+Shift+V. So xterm gets Shift+Insert, org.kde.konsole Ctrl+Shift+V, and an
            // unknown or missing application Ctrl+V.
            if (pastesPrimary(app->identity))
                chord = PasteChord::shiftInsert;
            else if (isTerminal && isTerminal(app->identity))
                chord = PasteChord::ctrlShiftV;
        }
    return keys->postPaste(chord);
}

void TextInserter::cancelActivePaste()
{
    if (!m_activePaste)
        return;
    m_activePaste->outcome = PasteOutcome::cancelled;
    m_activePaste->finish();
    m_activePaste.reset();
}

QCoro::Task<std::optional<TextContext>> TextInserter::frontmostContext()
{
    // The process is chosen here, before the work is queued, so a focus change during the wait
    // does not redirect the read to another application. Null when nothing is in front.
    const auto pid = m_services.windows->frontmostPid();
    if (!pid)
        co_return std::nullopt;
    WindowSystem *windows = m_services.windows;
    auto work2 = [pid = *pid, windows] { return TextContext::captureWithRetry(pid, *windows); };
    co_return co_await AtspiAccessibility::quick(std::move(work2));
}

bool TextInserter::copyOnly(const QString &text)
{
    // The active paste ends before the copy, so that its finish cannot come after the new text is
    // written. The reason is set whether or not the write succeeded; the return value tells that.
    cancelActivePaste();
    const bool written = copyTextToClipboard(*m_services.clipboard, text, std::nullopt, m_services.waylandCopy);
    m_lastFailure = QStringLiteral("copy-only");
    qCInfo(lcInserter) << "Target unreachable by keys; text left on the clipboard, written=" << written;
    return written;
}

// Both ids are lowercased, so differently cased spellings share one record: account "AB12" and
// note "N7" give "VeskoMac.insertion.ab12.n7".
QString TextInserter::insertionRecordKey(const QString &accountID, const QString &noteID)
{
    return QStringLiteral("VeskoMac.insertion.") + accountID.toLower() + QLatin1Char('.') + noteID.toLower();
}

std::optional<TextInserter::Record> TextInserter::insertionRecord(TypedSettings &settings,
                                                                  const std::optional<QString> &accountID,
                                                                  const QString &noteID)
{
    if (!accountID || accountID->isEmpty())
        return std::nullopt;
    const auto json = settings.jsonValue(insertionRecordKey(*accountID, noteID));
    if (!json || !json->is_object())
        return std::nullopt;
    Record record;
    for (auto it = json->begin(); it != json->end(); ++it) {
        // A single value that is not a string rejects the whole record, so callers get either all
        // the fields or null.
        if (!it.value().is_string())
            return std::nullopt;
        record.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    return record;
}

// Replaces the whole record, including a site stored earlier, so the site has to be recorded after
// this call.
void TextInserter::writeInsertionRecord(TypedSettings &settings, const QString &accountID, const QString &noteID,
                                        const QString &name, const QString &bundleID, bool confirmed)
{
    nlohmann::json record = nlohmann::json::object();
    record["name"] = name.toStdString();
    record["bundleID"] = bundleID.toStdString();
    record["confirmation"] = confirmed ? "confirmed" : "offered";
    settings.setJsonValue(insertionRecordKey(accountID, noteID), record);
}

// Adds the site by reading the record, changing it and writing it back, which keeps the name and
// confirmation. Does nothing when there is no readable record.
void TextInserter::recordInsertionSite(TypedSettings &settings, const QString &accountID, const QString &noteID,
                                       const QString &site)
{
    auto record = insertionRecord(settings, accountID, noteID);
    if (!record)
        return;
    record->insert(QStringLiteral("site"), site);
    nlohmann::json json = nlohmann::json::object();
    for (auto it = record->cbegin(); it != record->cend(); ++it)
        json[it.key().toStdString()] = it.value().toStdString();
    settings.setJsonValue(insertionRecordKey(accountID, noteID), json);
}

int TextInserter::removeInsertionRecords(TypedSettings &settings, const QString &accountID)
{
    // The trailing dot belongs to the prefix: without it, removing account "ab1" would also remove
    // the records of "ab12".
    return settings.removeWithPrefix(QStringLiteral("VeskoMac.insertion.") + accountID.toLower() + QLatin1Char('.'));
}

// A record without a name gives no badge. Only "offered" selects the first wording; any other
// confirmation, or none, reads as inserted. Offered, with site "example.org" and name "Editor",
// gives "Текст передан на example.org в Editor".
std::optional<QString> insertionBadgeText(const std::optional<TextInserter::Record> &record)
{
    if (!record || !record->contains(QStringLiteral("name")))
        return std::nullopt;
    QString text = record->value(QStringLiteral("confirmation")) == QLatin1String("offered")
        ? QStringLiteral("Текст передан")
        : QStringLiteral("Вставлено");
    if (record->contains(QStringLiteral("site")))
        text += QStringLiteral(" на ") + record->value(QStringLiteral("site"));
    text += QStringLiteral(" в ") + record->value(QStringLiteral("name"));
    return text;
}

} // namespace vesko

#include "moc_textinserter.cpp"
