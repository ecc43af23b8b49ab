/*
 * Turns one snapshot of TrayFlags into the list of rows the tray menu shows. items() is the entry
 * point: it takes texts, symbols, colour and enabled states from the status and dictation helpers,
 * nests the microphone choices as a submenu and returns the rows in display order. Nothing is kept
 * between calls, so equal flags give equal lists, which lets TrayView compare a new list with the
 * last one and skip rendering. The title helpers return at the first matching flag, so the order
 * of their tests is the priority of the states.
 */
#include "traypresenter.h"

namespace vesko::shell {

namespace {

TrayItem action(QString title, QString symbol, TrayCommand command, bool enabled = true)
{
    TrayItem item;
    item.title = std::move(title);
    item.symbol = std::move(symbol);
    item.command = command;
    item.enabled = enabled;
    return item;
}

// The kind keeps TrayView from connecting the row to a command; the cleared enabled flag greys it
// out.
TrayItem inert(QString title, QString symbol = {})
{
    TrayItem item;
    item.kind = TrayItem::Kind::inert;
    item.title = std::move(title);
    item.symbol = std::move(symbol);
    item.enabled = false;
    return item;
}

// Transcribing counts only when it is not an automatic retry: isTranscribing and
// automaticRetryRunning together give false, so a background retry leaves the microphone submenu
// usable. Recording or delivering gives true whatever the retry does.
bool busyWithOwnDictation(const TrayFlags &f)
{
    return f.isRecording || (f.isTranscribing && !f.automaticRetryRunning) || f.isDelivering;
}

// Waiting for a recording outranks being ready to install, so with both flags set the row says the
// update comes after the recording. The command is the same for all three titles. Without a
// version there is no row, and items() then leaves out the separator too.
std::optional<TrayItem> updateItem(const TrayFlags &f)
{
    if (!f.availableVersion)
        return std::nullopt;
    const QString &version = *f.availableVersion;
    QString title;
    if (f.waitsForRecording)
        title = QStringLiteral("Обновится до ") + version + QStringLiteral(" после записи");
    else if (f.readyToInstall)
        title = QStringLiteral("Обновиться до ") + version;
    else
        title = QStringLiteral("Доступна версия ") + version;
    return action(title, QStringLiteral("arrow.down.circle.fill"), TrayCommand::installUpdate);
}

} // namespace

// Activity comes first, then what the user still has to set up, then problems, and the connection
// last. A signed-out user with a stored error is therefore asked to sign in, not shown the error.
// Preparing is tested before recording, so it names the state when both flags are set.
QString TrayPresenter::statusTitle(const TrayFlags &f)
{
    if (f.isPreparingMicrophone)
        return QStringLiteral("Подключаем микрофон…");
    if (f.isRecording && f.captureUsingFallback)
        return QStringLiteral("Запись: микрофон компьютера");
    if (f.isRecording)
        return QStringLiteral("Идёт запись…");
    if (f.isDelivering)
        return QStringLiteral("Вставляем текст…");
    if (f.isTranscribing)
        return QStringLiteral("Обрабатываем запись…");
    if (!f.isAuthenticated)
        return QStringLiteral("Войди в аккаунт");
    if (!f.hasCompletedOnboarding)
        return QStringLiteral("Заверши настройку Vesko");
    if (f.lastError)
        return QStringLiteral("Ошибка диктовки");
    if (f.pendingCloudRetryCount > 0)
        return QStringLiteral("Аудио ожидает обработки");
    if (f.hasInternet)
        return QStringLiteral("Готов к диктовке");
    return QStringLiteral("Без сети · запись доступна");
}

QString TrayPresenter::statusSymbol(const TrayFlags &f)
{
    // Preparing is excluded here because its own test comes second; with both flags set the symbol
    // is the ellipsis, in step with statusTitle.
    if (f.isRecording && !f.isPreparingMicrophone)
        return QStringLiteral("record.circle");
    if (f.isPreparingMicrophone || f.isTranscribing || f.isDelivering)
        return QStringLiteral("ellipsis.circle");
    if (f.lastError || !f.hasInternet || f.pendingCloudRetryCount >= 1)
        return QStringLiteral("exclamationmark.circle");
    return QStringLiteral("circle.fill");
}

// Red outranks orange, and green is left for a signed-in user with onboarding done and nothing
// running, failed or pending. An idle user who has not finished the setup gets the secondary
// colour.
TrayColor TrayPresenter::statusColor(const TrayFlags &f)
{
    if (f.isRecording || f.lastError)
        return TrayColor::red;
    if (f.isTranscribing || f.isDelivering || !f.hasInternet || f.pendingCloudRetryCount >= 1)
        return TrayColor::orange;
    if (f.isAuthenticated && f.hasCompletedOnboarding)
        return TrayColor::green;
    return TrayColor::secondary;
}

QString TrayPresenter::dictationItemTitle(const TrayFlags &f)
{
    if (f.isPreparingMicrophone)
        return QStringLiteral("Отменить подключение микрофона");
    if (f.isRecording)
        return QStringLiteral("Завершить диктовку");
    if (f.isDelivering)
        return QStringLiteral("Вставляем текст…");
    // During an automatic retry this is passed over and the row offers to start a dictation,
    // matching dictationItemEnabled.
    if (f.isTranscribing && !f.automaticRetryRunning)
        return QStringLiteral("Обрабатываем запись…");
    return QStringLiteral("Начать диктовку · ") + f.hotkeyText;
}

QString TrayPresenter::dictationItemSymbol(const TrayFlags &f)
{
    return f.isRecording ? QStringLiteral("stop.circle") : QStringLiteral("waveform");
}

// Recording is not tested, so the row stays clickable to finish a running dictation. With
// isTranscribing and automaticRetryRunning both set and onboarding done, the result is true;
// without the retry flag it is false.
bool TrayPresenter::dictationItemEnabled(const TrayFlags &f)
{
    return !(f.isTranscribing && !f.automaticRetryRunning) && !f.isDelivering && f.hasCompletedOnboarding;
}

std::optional<QString> TrayPresenter::lastText(const TrayFlags &f)
{
    // Trimming serves the test only. A transcript of spaces counts as none, which disables the
    // copy row in items().
    if (!f.lastTranscript || f.lastTranscript->trimmed().isEmpty())
        return std::nullopt;
    return f.lastTranscript;
}

// No stored value means the automatic choice, which differs from the stored marker for the system
// default. Any other value is a device uid, and one absent from the list, such as an unplugged
// device, gets the unavailable text.
QString TrayPresenter::microphoneTitle(const std::optional<QString> &stored, const std::vector<AudioInputDevice> &devices)
{
    if (!stored)
        return QStringLiteral("Автоматически");
    if (*stored == QLatin1String(kSystemDefaultInput))
        return QStringLiteral("Как в системе");
    for (const auto &device : devices)
        if (device.uid == *stored)
            return device.name;
    return QStringLiteral("Недоступен");
}

TrayItem TrayPresenter::microphoneSubmenu(const TrayFlags &f)
{
    const QString name = microphoneTitle(f.inputDeviceUID, f.devices);
    // Characters, not UTF-16 units: a name with emoji is cut where the user counts.
    const QList<uint> codePoints = name.toUcs4();
    // A name of 30 code points stays whole; one of 31 becomes its first 29 plus the ellipsis, 30
    // in all. The tooltip below carries the full name.
    QString shown = name;
    if (codePoints.size() > kMicrophoneTitleLimit)
        shown = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), kMicrophoneTitleLimit - 1) +
                QChar(0x2026);

    TrayItem menu;
    menu.kind = TrayItem::Kind::submenu;
    menu.title = QStringLiteral("Микрофон: ") + shown;
    menu.symbol = QStringLiteral("mic");
    // TrayView::fill picks the microphone's QMenu by this command; a submenu without it is
    // rendered into the error menu.
    menu.command = TrayCommand::selectInputDevice;
    menu.tooltip = name;
    menu.enabled = !busyWithOwnDictation(f);

    // The tag exists only to compare choices, giving the automatic one a string to match while its
    // item carries no uid. Exactly this tag is selected when nothing is stored.
    const QString selection = f.inputDeviceUID.value_or(QStringLiteral("__auto__"));
    auto option = [&](QString title, std::optional<QString> uid, QString tag) {
        TrayItem item = action(std::move(title), {}, TrayCommand::selectInputDevice);
        item.inputDeviceUID = std::move(uid);
        item.checked = tag == selection;
        return item;
    };
    menu.submenu.push_back(option(QStringLiteral("Автоматически"), std::nullopt, QStringLiteral("__auto__")));
    menu.submenu.push_back(option(QStringLiteral("Как в системе"), QString::fromLatin1(kSystemDefaultInput),
                                  QString::fromLatin1(kSystemDefaultInput)));
    menu.submenu.push_back(TrayItem::separator());
    bool listed = false;
    for (const auto &device : f.devices) {
        menu.submenu.push_back(option(device.name, device.uid, device.uid));
        listed = listed || (f.inputDeviceUID && device.uid == *f.inputDeviceUID);
    }
    // A stored device missing from the list gets a disabled row of its own. Its tag equals the
    // selection, so it is checked and the submenu still shows which choice is in force. The
    // automatic and system choices have rows above and need none.
    if (f.inputDeviceUID && *f.inputDeviceUID != QLatin1String(kSystemDefaultInput) && !listed) {
        TrayItem missing = option(QStringLiteral("Выбранный микрофон недоступен"), f.inputDeviceUID, *f.inputDeviceUID);
        missing.enabled = false;
        menu.submenu.push_back(missing);
    }
    return menu;
}

std::vector<TrayItem> TrayPresenter::items(const TrayFlags &f)
{
    std::vector<TrayItem> out;
    // The longest menu has 20 top-level rows: two each for update, status and secure input, eight
    // for a signed-in user with an error and saved recordings, and six at the end.
    out.reserve(20);
    if (auto update = updateItem(f)) {
        out.push_back(*update);
        out.push_back(TrayItem::separator());
    }

    TrayItem status = inert(statusTitle(f), statusSymbol(f));
    status.color = statusColor(f);
    out.push_back(status);
    out.push_back(TrayItem::separator());

    // An empty application name is treated like none, so the sentence never quotes a blank.
    if (f.secureInputApp && !f.secureInputApp->isEmpty()) {
        out.push_back(inert(QStringLiteral("Сочетание не работает: «") + *f.secureInputApp +
                                QStringLiteral("» включил защищённый ввод"),
                            QStringLiteral("lock.shield")));
        out.push_back(TrayItem::separator());
    }

    if (f.isAuthenticated) {
        TrayItem dictation = action(dictationItemTitle(f), dictationItemSymbol(f), TrayCommand::toggleRecording,
                                       dictationItemEnabled(f));
        dictation.tooltip = QStringLiteral("Горячая клавиша: ") + f.hotkeyText;
        out.push_back(dictation);
        out.push_back(action(QStringLiteral("Скопировать последний текст"), QStringLiteral("doc.on.doc"),
                             TrayCommand::copyLastText, lastText(f).has_value()));
        if (f.lastError) {
            // The command stays none, which sends this submenu to TrayView's error menu. The
            // message is a single inert row, to be read and not chosen.
            TrayItem details;
            details.kind = TrayItem::Kind::submenu;
            details.title = QStringLiteral("Подробнее об ошибке");
            details.symbol = QStringLiteral("exclamationmark.circle");
            details.submenu.push_back(inert(*f.lastError));
            out.push_back(details);
        }
        if (f.pendingCloudRetryCount >= 1) {
            // Stricter than busyWithOwnDictation: an automatic retry also disables this row, so a
            // saved recording is not sent by hand while another is being processed.
            const bool busy = f.isRecording || f.isTranscribing || f.isDelivering;
            out.push_back(action(QStringLiteral("Обработать сохранённую запись (%1)").arg(f.pendingCloudRetryCount), {},
                                 TrayCommand::retryOldestDraft, !busy));
        }
        out.push_back(TrayItem::separator());
        out.push_back(microphoneSubmenu(f));
        out.push_back(action(QStringLiteral("Заметки"), QStringLiteral("clock.arrow.circlepath"), TrayCommand::openHistory));
        out.push_back(TrayItem::separator());
    } else {
        out.push_back(action(QStringLiteral("Войти в аккаунт"), {}, TrayCommand::signIn));
        out.push_back(TrayItem::separator());
    }

    out.push_back(action(QStringLiteral("Открыть Vesko"), QStringLiteral("arrow.up.forward.square"), TrayCommand::openMain));
    TrayItem settings = action(QStringLiteral("Настройки"), QStringLiteral("gearshape"), TrayCommand::openSettings);
    settings.shortcut = QStringLiteral("Ctrl+,");
    out.push_back(settings);
    TrayItem help = action(QStringLiteral("Справка Vesko"), QStringLiteral("questionmark.circle"), TrayCommand::showHelp);
    help.shortcut = QStringLiteral("F1");
    out.push_back(help);
    out.push_back(action(QStringLiteral("Проверить обновления"), QStringLiteral("arrow.down.circle"),
                         TrayCommand::checkForUpdates, f.canCheckForUpdates));
    out.push_back(TrayItem::separator());
    TrayItem quit = action(QStringLiteral("Завершить Vesko"), QStringLiteral("power"), TrayCommand::quit);
    quit.shortcut = QStringLiteral("Ctrl+Q");
    out.push_back(quit);
    return out;
}

} // namespace vesko::shell
