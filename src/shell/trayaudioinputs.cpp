/*
 * Keeps the list of audio inputs for the tray: one reading soon after construction, then a watch
 * for as long as a tracked menu is open. Both deliver through publish(), which signals only real
 * changes, and both hang on m_refresh, so starting the watch cancels a first reading still under
 * way.
 */
#include "trayaudioinputs.h"

#include <audio/audiocapture.h>

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>
#include <QCoroFuture>

namespace vesko::shell {

namespace {

// The parameters are taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<> readOnce(QPointer<TrayAudioInputs> self, TrayAudioInputs::Reader read, CancellationToken cancel,
                       std::function<void(const AudioInputInventory &)> deliver)
{
    AudioInputInventory inventory = co_await QtConcurrent::run(read);
    // The reading runs on a pool thread and is not interrupted; a cancelled one is dropped here.
    if (!self || cancel.isCancelled())
        co_return;
    deliver(inventory);
}

} // namespace

TrayAudioInputs::TrayAudioInputs(Clock &clock, Reader read, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_read(read ? std::move(read) : Reader(&AudioCapture::currentInventory))
{
    CancellationSource source;
    m_refresh = source;
    QPointer<TrayAudioInputs> self(this);
    const CancellationToken token = source.token();
    // Started on the next turn of the event loop: a reading that ends before its await is
    // delivered at once, and inside the constructor nobody would have heard it yet.
    QTimer::singleShot(0, this, [self, token] {
        if (!self || token.isCancelled())
            return;
        readOnce(self, self->m_read, token, [self](const AudioInputInventory &inventory) {
            if (self)
                self->publish(inventory);
        });
    });
}

TrayAudioInputs::~TrayAudioInputs() { cancelRefresh(); }

void TrayAudioInputs::publish(const AudioInputInventory &inventory)
{
    // m_loaded lets the first inventory through even when it equals the default one, so listeners
    // learn that a reading has been made.
    if (m_loaded && inventory == m_inventory)
        return;
    m_loaded = true;
    m_inventory = inventory;
    Q_EMIT inventoryChanged();
}

void TrayAudioInputs::cancelRefresh()
{
    if (m_refresh)
        m_refresh->cancel();
    m_refresh.reset();
}

void TrayAudioInputs::menuDidBeginTracking()
{
    // Counts nested menus: opening a menu and its submenu takes the depth to 1 and 2, and only the
    // first starts a watch.
    if (m_depth++ > 0)
        return;
    cancelRefresh();
    CancellationSource source;
    m_refresh = source;
    QPointer<TrayAudioInputs> self(this);
    AudioCapture::watchInputInventory(
        [self](const AudioInputInventory &inventory) {
            if (self)
                self->publish(inventory);
        },
        source.token(), m_clock, m_read);
}

void TrayAudioInputs::menuDidEndTracking()
{
    // Held at 0, so a hide without a show cannot keep the next menu from starting its watch.
    m_depth = std::max(0, m_depth - 1);
    if (m_depth == 0)
        cancelRefresh();
}

void TrayAudioInputs::track(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, &TrayAudioInputs::menuDidBeginTracking);
    connect(menu, &QMenu::aboutToHide, this, &TrayAudioInputs::menuDidEndTracking);
}

} // namespace vesko::shell

#include "moc_trayaudioinputs.cpp"
