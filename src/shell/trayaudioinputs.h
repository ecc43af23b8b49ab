#pragma once
// @brief The input devices the tray's microphone submenu lists. Read once when made, then
// kept fresh only while a menu of the tray is open: the first opening starts the audio
// capture's inventory watch (a reading a second), the last closing stops it, so nothing polls
// while every menu is closed.
//
//   TrayAudioInputs inputs;
//   inputs.track(trayMenu);          // its aboutToShow / aboutToHide count
//   inputs.track(microphoneMenu);

#include <audio/audioinputinventory.h>
#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <QObject>

#include <functional>
#include <optional>

class QMenu;

namespace vesko::shell {

class TrayAudioInputs : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<AudioInputInventory()>;

    /// `read` replaces the live inventory (tests); it runs on a pool thread.
    explicit TrayAudioInputs(Clock &clock = systemClock(), Reader read = {}, QObject *parent = nullptr);
    ~TrayAudioInputs() override;

    const AudioInputInventory &inventory() const { return m_inventory; }
    /// A reading has arrived. The watch signals changes only, so a listener that connects
    /// after the first reading takes inventory() itself when this is set.
    bool hasInventory() const { return m_loaded; }
    /// How many of the tracked menus are open.
    int trackingDepth() const { return m_depth; }
    /// Whether a reading or a watch is referenced (the first reading included).
    bool isRefreshing() const { return m_refresh.has_value(); }

    void menuDidBeginTracking();
    void menuDidEndTracking();
    /// Counts the openings and closings of `menu` from now on.
    void track(QMenu *menu);

Q_SIGNALS:
    void inventoryChanged();

private:
    void publish(const AudioInputInventory &inventory);
    void cancelRefresh();

    Clock &m_clock;
    Reader m_read;
    AudioInputInventory m_inventory;
    bool m_loaded = false;
    int m_depth = 0;
    std::optional<CancellationSource> m_refresh;
};

} // namespace vesko::shell
