/*
 * Turns a snapshot of flags into the tray menu: its texts, symbols, colour and rows. Nothing is
 * kept between calls, so the same flags give the same menu. items() puts the rows together and
 * asks the other functions for the parts that depend on state. Where those test several flags in a
 * row the first match wins, so the order of the tests is the order of priority.
 */
#include "menubarpresenter.h"

namespace vesko::app {

namespace {

MenuBarItem action(QString title, QString symbol, MenuBarCommand command, bool enabled = true)
{
    MenuBarItem item;
    item.title = std::move(title);
    item.symbol = std::move(symbol);
    item.command = command;
    item.enabled = enabled;
    return item;
}

// A row that just shows text: it is disabled and gets no command.
MenuBarItem inert(QString title, QString symbol = {})
{
    MenuBarItem item;
    item.kind = MenuBarItem::Kind::inert;
    item.title = std::move(title);
    item.symbol = std::move(symbol);
    item.enabled = false;
    return item;
}

// An automatic retry also sets isTranscribing but is not the user's own dictation. With
// isTranscribing and automaticRetryRunning true and the other flags false the result is false, so
// the microphone can still be changed.
bool busyWithOwnDictation(const MenuBarFlags &f)
{
    return f.isRecording || (f.isTranscribing && !f.automaticRetryRunning) || f.isDelivering;
}

// Waiting for a recording to end takes precedence over being ready to install. The three titles
// differ, but the command is installUpdate in each case.
std::optional<MenuBarItem> updateItem(const MenuBarFlags &f)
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
    return action(title, QStringLiteral("arrow.down.circle.fill"), MenuBarCommand::installUpdate);
}

} // namespace

// Work in progress comes first, then the missing account or setup, then errors and waiting audio,
// and the network last. An old error is therefore hidden while a new recording runs.
QString MenuBarPresenter::statusTitle(const MenuBarFlags &f)
{
    if (f.isPreparingMicrophone)
        return QStringLiteral("Подключаем микрофон…");
    // Has to stand before the plain recording test, which would otherwise hide the use of the
    // fallback microphone.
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

// Preparing the microphone outranks recording here: with both flags set the symbol is
// "ellipsis.circle". A missing account does not change the symbol, only the status text and
// colour.
QString MenuBarPresenter::statusSymbol(const MenuBarFlags &f)
{
    if (f.isRecording && !f.isPreparingMicrophone)
        return QStringLiteral("record.circle");
    if (f.isPreparingMicrophone || f.isTranscribing || f.isDelivering)
        return QStringLiteral("ellipsis.circle");
    if (f.lastError || !f.hasInternet || f.pendingCloudRetryCount >= 1)
        return QStringLiteral("exclamationmark.circle");
    return QStringLiteral("circle.fill");
}

// Red is tested before orange, so an error during transcription shows red. Preparing the
// microphone has no colour of its own. Signed out, online and with nothing else set, the result is
// secondary.
MenuBarColor MenuBarPresenter::statusColor(const MenuBarFlags &f)
{
    if (f.isRecording || f.lastError)
        return MenuBarColor::red;
    if (f.isTranscribing || f.isDelivering || !f.hasInternet || f.pendingCloudRetryCount >= 1)
        return MenuBarColor::orange;
    if (f.isAuthenticated && f.hasCompletedOnboarding)
        return MenuBarColor::green;
    return MenuBarColor::secondary;
}

// During an automatic retry the title falls through to the start text, in step with
// dictationItemEnabled(), which leaves the item usable then.
QString MenuBarPresenter::dictationItemTitle(const MenuBarFlags &f)
{
    if (f.isPreparingMicrophone)
        return QStringLiteral("Отменить подключение микрофона");
    if (f.isRecording)
        return QStringLiteral("Завершить диктовку");
    if (f.isDelivering)
        return QStringLiteral("Вставляем текст…");
    if (f.isTranscribing && !f.automaticRetryRunning)
        return QStringLiteral("Обрабатываем запись…");
    return QStringLiteral("Начать диктовку · ") + f.hotkeyText;
}

QString MenuBarPresenter::dictationItemSymbol(const MenuBarFlags &f)
{
    return f.isRecording ? QStringLiteral("stop.circle") : QStringLiteral("waveform");
}

// Recording and preparing are not tested, because the same item finishes the one and cancels the
// other. The network is not tested either, since recording works offline. Sign-in is handled by
// items(), which leaves the row out.
bool MenuBarPresenter::dictationItemEnabled(const MenuBarFlags &f)
{
    return !(f.isTranscribing && !f.automaticRetryRunning) && !f.isDelivering && f.hasCompletedOnboarding;
}

// Trimming serves the test alone: a text of nothing but spaces counts as none, any other is
// returned with its spaces intact.
std::optional<QString> MenuBarPresenter::lastText(const MenuBarFlags &f)
{
    if (!f.lastTranscript || f.lastTranscript->trimmed().isEmpty())
        return std::nullopt;
    return f.lastTranscript;
}

// No stored value means automatic choice, which differs from the stored system default. A stored
// device that is not in the list is reported as unavailable.
QString MenuBarPresenter::microphoneTitle(const std::optional<QString> &stored, const std::vector<AudioInputDevice> &devices)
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

MenuBarItem MenuBarPresenter::microphoneSubmenu(const MenuBarFlags &f)
{
    const QString name = microphoneTitle(f.inputDeviceUID, f.devices);
    // Characters, not UTF-16 units: a name with emoji is cut where the user counts.
    const QList<uint> codePoints = name.toUcs4();
    QString shown = name;
    // The ellipsis takes the place of one character, so the result is exactly as long as the
    // limit. With a limit of 10, a name of 11 characters would show 9 and the ellipsis.
    if (codePoints.size() > kMicrophoneTitleLimit)
        shown = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), kMicrophoneTitleLimit - 1) +
                QChar(0x2026);

    MenuBarItem menu;
    menu.kind = MenuBarItem::Kind::submenu;
    menu.title = QStringLiteral("Микрофон: ") + shown;
    menu.symbol = QStringLiteral("mic");
    menu.command = MenuBarCommand::selectInputDevice;
    // The tooltip keeps the full name, because the title may be cut.
    menu.tooltip = name;
    menu.enabled = !busyWithOwnDictation(f);

    // Automatic choice has no device identifier, so a marker string stands for it in the
    // comparison of tags. The marker stays inside this function: the row itself carries an empty
    // inputDeviceUID.
    const QString selection = f.inputDeviceUID.value_or(QStringLiteral("__auto__"));
    auto option = [&](QString title, std::optional<QString> uid, QString tag) {
        MenuBarItem item = action(std::move(title), {}, MenuBarCommand::selectInputDevice);
        item.inputDeviceUID = std::move(uid);
        item.checked = tag == selection;
        return item;
    };
    menu.submenu.push_back(option(QStringLiteral("Автоматически"), std::nullopt, QStringLiteral("__auto__")));
    menu.submenu.push_back(option(QStringLiteral("Как в системе"), QString::fromLatin1(kSystemDefaultInput),
                                  QString::fromLatin1(kSystemDefaultInput)));
    menu.submenu.push_back(MenuBarItem::separator());
    bool listed = false;
    for (const auto &device : f.devices) {
        menu.submenu.push_back(option(device.name, device.uid, device.uid));
        listed = listed || (f.inputDeviceUID && device.uid == *f.inputDeviceUID);
    }
    // Keeps the choice visible when its device is gone. With "usb-1" stored and only "built-in"
    // present, listed stays false and a checked but disabled row is added. The automatic and
    // system choices have their own rows above and need none.
    if (f.inputDeviceUID && *f.inputDeviceUID != QLatin1String(kSystemDefaultInput) && !listed) {
        MenuBarItem missing = option(QStringLiteral("Выбранный микрофон недоступен"), f.inputDeviceUID, *f.inputDeviceUID);
        missing.enabled = false;
        menu.submenu.push_back(missing);
    }
    return menu;
}

std::vector<MenuBarItem> MenuBarPresenter::items(const MenuBarFlags &f)
{
    std::vector<MenuBarItem> out;
    // Enough for the longest menu: 2 rows for an update, 2 for the status, 2 for secure input, 8
    // for a signed-in user with an error and a waiting recording, and 6 at the end make 20.
    out.reserve(20);
    // Each optional group brings its own separator, so leaving a group out does not leave two
    // separators in a row.
    if (auto update = updateItem(f)) {
        out.push_back(*update);
        out.push_back(MenuBarItem::separator());
    }

    MenuBarItem status = inert(statusTitle(f), statusSymbol(f));
    status.color = statusColor(f);
    out.push_back(status);
    out.push_back(MenuBarItem::separator());

    if (f.secureInputApp && !f.secureInputApp->isEmpty()) {
        out.push_back(inert(QStringLiteral("Сочетание не работает: «") + *f.secureInputApp +
                                QStringLiteral("» включил защищённый ввод"),
                            QStringLiteral("lock.shield")));
        out.push_back(MenuBarItem::separator());
    }

    if (f.isAuthenticated) {
        MenuBarItem dictation = action(dictationItemTitle(f), dictationItemSymbol(f), MenuBarCommand::toggleRecording,
                                       dictationItemEnabled(f));
        dictation.tooltip = QStringLiteral("Горячая клавиша: ") + f.hotkeyText;
        out.push_back(dictation);
        out.push_back(action(QStringLiteral("Скопировать последний текст"), QStringLiteral("doc.on.doc"),
                             MenuBarCommand::copyLastText, lastText(f).has_value()));
        // The status row says only that there was an error; its text is shown here, one level
        // down.
        if (f.lastError) {
            MenuBarItem details;
            details.kind = MenuBarItem::Kind::submenu;
            details.title = QStringLiteral("Подробнее об ошибке");
            details.symbol = QStringLiteral("exclamationmark.circle");
            details.submenu.push_back(inert(*f.lastError));
            out.push_back(details);
        }
        if (f.pendingCloudRetryCount >= 1) {
            // Stricter than busyWithOwnDictation(): a running automatic retry counts as busy too,
            // so a manual retry cannot be started from the menu beside it.
            const bool busy = f.isRecording || f.isTranscribing || f.isDelivering;
            out.push_back(action(QStringLiteral("Обработать сохранённую запись (%1)").arg(f.pendingCloudRetryCount), {},
                                 MenuBarCommand::retryOldestDraft, !busy));
        }
        out.push_back(MenuBarItem::separator());
        out.push_back(microphoneSubmenu(f));
        out.push_back(action(QStringLiteral("Заметки"), QStringLiteral("clock.arrow.circlepath"), MenuBarCommand::openHistory));
        out.push_back(MenuBarItem::separator());
    } else {
        out.push_back(action(QStringLiteral("Войти в аккаунт"), {}, MenuBarCommand::signIn));
        out.push_back(MenuBarItem::separator());
    }

    out.push_back(action(QStringLiteral("Открыть Vesko"), QStringLiteral("arrow.up.forward.square"), MenuBarCommand::openMain));
    MenuBarItem settings = action(QStringLiteral("Настройки"), QStringLiteral("gearshape"), MenuBarCommand::openSettings);
    settings.shortcut = QStringLiteral("Ctrl+,");
    out.push_back(settings);
    MenuBarItem help = action(QStringLiteral("Справка Vesko"), QStringLiteral("questionmark.circle"), MenuBarCommand::showHelp);
    help.shortcut = QStringLiteral("F1");
    out.push_back(help);
    // When a check is not possible the row is disabled but stays in its place.
    out.push_back(action(QStringLiteral("Проверить обновления"), QStringLiteral("arrow.down.circle"),
                         MenuBarCommand::checkForUpdates, f.canCheckForUpdates));
    out.push_back(MenuBarItem::separator());
    MenuBarItem quit = action(QStringLiteral("Завершить Vesko"), QStringLiteral("power"), MenuBarCommand::quit);
    quit.shortcut = QStringLiteral("Ctrl+Q");
    out.push_back(quit);
    return out;
}

} // namespace vesko::app
