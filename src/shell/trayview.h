#pragma once
// @brief The tray's menu: the presenter's items rendered into a QMenu (the tray exports it over
// DBusMenu under StatusNotifierItem, or shows it as a popup under an XEmbed tray). The menu is
// rebuilt when its owner calls rebuild() (the state it shows changed), when the device list
// changes and each time it opens; an unchanged item list leaves the menu alone. Choosing an item
// hands it to `perform`.
//
//   TrayView view([&] { return flagsNow(); }, [&](const TrayItem &item) { ... });
//   tray->setContextMenu(view.menu());

#include "trayaudioinputs.h"
#include "traypresenter.h"

#include <QHash>
#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QMenu;

namespace vesko::shell {

class TrayView : public QObject {
    Q_OBJECT
public:
    using Perform = std::function<void(const shell::TrayItem &)>;
    /// The state the items show, all but the devices (the view's own inputs list them).
    using Flags = std::function<shell::TrayFlags()>;

    TrayView(Flags flags, Perform perform, std::unique_ptr<shell::TrayAudioInputs> inputs = {},
                QObject *parent = nullptr);
    ~TrayView() override;

    QMenu *menu() const { return m_menu.get(); }
    shell::TrayAudioInputs &inputs() { return *m_inputs; }
    /// The flags as its owner and the device list give them now.
    shell::TrayFlags flags() const;
    /// Builds the items again and renders them when they changed.
    void rebuild();
    /// Renders even when the items are the same (the colour scheme changed).
    void render();
    const std::vector<shell::TrayItem> &items() const { return m_items; }

    /// A title as a menu shows it verbatim: every "&" doubled, so none becomes a mnemonic.
    static QString menuText(const QString &title);

private:
    void fill(QMenu *menu, const std::vector<shell::TrayItem> &items);
    QIcon icon(const QString &symbol, shell::TrayColor color);

    Flags m_flags;
    Perform m_perform;
    std::unique_ptr<shell::TrayAudioInputs> m_inputs;
    std::unique_ptr<QMenu> m_menu;
    // Kept across rebuilds, so their openings and closings are counted.
    QMenu *m_microphoneMenu = nullptr;
    QMenu *m_errorMenu = nullptr;
    std::vector<shell::TrayItem> m_items;
    bool m_rendered = false;
    QHash<QString, QIcon> m_icons;
};

} // namespace vesko::shell
