/*
 * Holds the current list of audio inputs for the menus and signals when it changes. One reading is
 * made soon after construction, and a watch supplies more while a tracked menu is open. Both
 * deliver through publish() and share m_refresh, so opening a menu cancels a first reading that is
 * still pending.
 */
#include "menubaraudioinputs.h"

#include <audio/audiocapture.h>

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>
#include <QCoroFuture>

namespace vesko::app {

namespace {

// The reading runs on a pool thread. By the time it ends the object may be gone or the refresh
// cancelled, so both are checked before anything is delivered.
QCoro::Task<> readOnce(QPointer<MenuBarAudioInputs> self, MenuBarAudioInputs::Reader read, CancellationToken cancel,
                       std::function<void(const MacAudioInputInventory &)> deliver)
{
    MacAudioInputInventory inventory = co_await QtConcurrent::run(read);
    if (!self || cancel.isCancelled())
        co_return;
    deliver(inventory);
}

} // namespace

MenuBarAudioInputs::MenuBarAudioInputs(Clock &clock, Reader read, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_read(read ? std::move(read) : Reader(&MacAudioCapture::currentInventory))
{
    CancellationSource source;
    m_refresh = source;
    QPointer<MenuBarAudioInputs> self(this);
    const CancellationToken token = source.token();
    // Started on the next turn of the event loop: a reading that ends before its await is
    // delivered at once, and inside the constructor nobody would have heard it yet.
    QTimer::singleShot(0, this, [self, token] {
        if (!self || token.isCancelled())
            return;
        readOnce(self, self->m_read, token, [self](const MacAudioInputInventory &inventory) {
            if (self)
                self->publish(inventory);
        });
    });
}

MenuBarAudioInputs::~MenuBarAudioInputs() { cancelRefresh(); }

void MenuBarAudioInputs::publish(const MacAudioInputInventory &inventory)
{
    // The first inventory is announced even if it equals the initial m_inventory, for example when
    // both are empty; later ones only when they differ.
    if (m_loaded && inventory == m_inventory)
        return;
    m_loaded = true;
    m_inventory = inventory;
    Q_EMIT inventoryChanged();
}

void MenuBarAudioInputs::cancelRefresh()
{
    if (m_refresh)
        m_refresh->cancel();
    m_refresh.reset();
}

void MenuBarAudioInputs::menuDidBeginTracking()
{
    // Counts open menus: the step from 0 to 1 starts the watch, a second menu just raises the
    // depth to 2, and the watch ends when the depth is back at 0.
    if (m_depth++ > 0)
        return;
    cancelRefresh();
    CancellationSource source;
    m_refresh = source;
    QPointer<MenuBarAudioInputs> self(this);
    MacAudioCapture::watchInputInventory(
        [self](const MacAudioInputInventory &inventory) {
            if (self)
                self->publish(inventory);
        },
        source.token(), m_clock, m_read);
}

void MenuBarAudioInputs::menuDidEndTracking()
{
    // Held at 0, so a surplus hide cannot make the next show miss the step from 0 to 1.
    m_depth = std::max(0, m_depth - 1);
    if (m_depth == 0)
        cancelRefresh();
}

void MenuBarAudioInputs::track(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, &MenuBarAudioInputs::menuDidBeginTracking);
    connect(menu, &QMenu::aboutToHide, this, &MenuBarAudioInputs::menuDidEndTracking);
}

} // namespace vesko::app

#include "moc_menubaraudioinputs.cpp"
