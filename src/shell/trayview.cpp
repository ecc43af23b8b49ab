/*
 * Keeps a QMenu in step with the presenter's items. rebuild() merges the owner's flags with the
 * device list, asks TrayPresenter for items and calls render() only when they differ from m_items;
 * render() passes them to fill(), which empties the menu and creates its actions again. The two
 * submenus are made once and refilled, while icons are cached by symbol and colour until the
 * scheme changes. A chosen item travels back to the owner through m_perform on a later turn of the
 * event loop.
 */
#include "trayview.h"

#include <controls/symbolicon.h>
#include <controls/theme.h>
#include <audio/audioinputinventory.h>

#include <QAction>
#include <QMenu>

namespace vesko::shell {

namespace {

QColor colourOf(shell::TrayColor color, const QColor &ink)
{
    const auto &theme = controls::Theme::instance();
    switch (color) {
    case shell::TrayColor::red:
        return theme.destructiveInk();
    case shell::TrayColor::orange:
        return theme.warmOrange();
    case shell::TrayColor::green:
        return theme.accentGreen();
    case shell::TrayColor::secondary:
        return theme.secondaryInk();
    case shell::TrayColor::none:
        break;
    }
    return ink;
}

} // namespace

TrayView::TrayView(Flags flags, Perform perform, std::unique_ptr<shell::TrayAudioInputs> inputs, QObject *parent)
    : QObject(parent)
    , m_flags(std::move(flags))
    , m_perform(std::move(perform))
    , m_inputs(inputs ? std::move(inputs) : std::make_unique<shell::TrayAudioInputs>())
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->setToolTipsVisible(true);
    // Both submenus are children of m_menu, which deletes them, so the class holds plain pointers.
    m_microphoneMenu = new QMenu(m_menu.get());
    m_microphoneMenu->setToolTipsVisible(true);
    m_errorMenu = new QMenu(m_menu.get());
    m_inputs->track(m_menu.get());
    m_inputs->track(m_microphoneMenu);
    // The menu shows the state of the moment it opens, whatever announced it or not.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayView::rebuild);
    connect(m_inputs.get(), &shell::TrayAudioInputs::inventoryChanged, this, &TrayView::rebuild);
    connect(&controls::Theme::instance(), &controls::Theme::schemeChanged, this, [this] {
        // Cached pixmaps carry the old scheme's colours. The items themselves are the same, so
        // rebuild() would return early; render() is called directly.
        m_icons.clear();
        render();
    });
    rebuild();
}

TrayView::~TrayView() = default;

shell::TrayFlags TrayView::flags() const
{
    // Without a flags function the menu shows the defaults of TrayFlags. The device list is
    // overwritten either way, so devices set by the owner have no effect.
    shell::TrayFlags f = m_flags ? m_flags() : shell::TrayFlags{};
    f.devices = m_inputs->inventory().devices;
    return f;
}

QString TrayView::menuText(const QString &title)
{
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void TrayView::rebuild()
{
    auto items = shell::TrayPresenter::items(flags());
    if (m_rendered && items == m_items)
        return;
    // Stored before rendering, because render() reads m_items.
    m_items = std::move(items);
    render();
}

void TrayView::render()
{
    m_rendered = true;
    fill(m_menu.get(), m_items);
}

QIcon TrayView::icon(const QString &symbol, shell::TrayColor color)
{
    if (symbol.isEmpty())
        return {};
    // The colour is part of the key since one symbol can appear in several tints, for example a
    // plain exclamation mark on the error submenu and a red one on the status line.
    const QString key = symbol + QLatin1Char('/') + QString::number(int(color));
    if (const auto found = m_icons.constFind(key); found != m_icons.constEnd())
        return *found;
    const QColor ink = m_menu->palette().color(QPalette::Active, QPalette::Text);
    const qreal ratio = m_menu->devicePixelRatioF();
    QIcon result;
    // Sides are logical sizes: at a device pixel ratio of 2 the images are 32 and 64 pixels wide,
    // and setting the ratio on them makes Qt draw them at 16 and 32.
    for (int side : {16, 32}) {
        QImage image = controls::SymbolIcon::render(symbol, QSize(side, side) * ratio, colourOf(color, ink));
        image.setDevicePixelRatio(ratio);
        const QPixmap pixmap = QPixmap::fromImage(image);
        result.addPixmap(pixmap, QIcon::Normal);
        // A coloured line keeps its colour while inert.
        if (color != shell::TrayColor::none)
            result.addPixmap(pixmap, QIcon::Disabled);
    }
    m_icons.insert(key, result);
    return result;
}

void TrayView::fill(QMenu *menu, const std::vector<shell::TrayItem> &items)
{
    // Deletes the actions this menu owns. The submenus' entries belong to the submenus, so they
    // survive and are added again below.
    menu->clear();
    for (const shell::TrayItem &item : items) {
        switch (item.kind) {
        case shell::TrayItem::Kind::separator:
            menu->addSeparator();
            continue;
        case shell::TrayItem::Kind::submenu: {
            // There are just two QMenus to fill, so a further kind of submenu in the presenter
            // needs its own menu here; otherwise it would overwrite the error menu's content.
            QMenu *sub = item.command == shell::TrayCommand::selectInputDevice ? m_microphoneMenu : m_errorMenu;
            sub->setTitle(menuText(item.title));
            sub->setIcon(icon(item.symbol, item.color));
            fill(sub, item.submenu);
            QAction *entry = sub->menuAction();
            entry->setEnabled(item.enabled);
            entry->setToolTip(menuText(item.tooltip));
            menu->addAction(entry);
            continue;
        }
        case shell::TrayItem::Kind::inert:
        case shell::TrayItem::Kind::action:
            break;
        }
        QAction *action = menu->addAction(icon(item.symbol, item.color), menuText(item.title));
        action->setEnabled(item.enabled);
        if (!item.tooltip.isEmpty())
            action->setToolTip(item.tooltip);
        if (!item.shortcut.isEmpty())
            action->setShortcut(QKeySequence(item.shortcut, QKeySequence::PortableText));
        // Tests whether a state is present, not its value: an unchecked microphone option holds
        // false and still becomes checkable.
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(*item.checked);
        }
        // Inert rows get no connection. The lambdas copy the item, because a rebuild may replace
        // m_items before the queued call runs.
        if (item.kind == shell::TrayItem::Kind::action) {
            // Handled once the menu's signal is over: the choice may rebuild the menu, which
            // deletes this action.
            connect(action, &QAction::triggered, this, [this, item] {
                QMetaObject::invokeMethod(
                    this,
                    [this, item] {
                        if (m_perform)
                            m_perform(item);
                    },
                    Qt::QueuedConnection);
            });
        }
    }
}

} // namespace vesko::shell

#include "moc_trayview.cpp"
