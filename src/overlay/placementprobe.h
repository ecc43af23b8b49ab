#pragma once
// @brief Asks the window manager which monitor it takes for the current one, by letting it
// place an invisible window.
//
// On Wayland the windows of other programs are out of an X client's sight, and neither GNOME
// nor Plasma tells where the focused one is; both put a new window without a place of its own
// on the monitor they work on (the pointer's, by their defaults). The probe maps such a window
// (1 x 1, fully transparent, undecorated, never focused, off the task bar), reads where the
// window manager put it, and removes it.
//
//   PlacementProbe probe;
//   connect(&probe, &PlacementProbe::placed, ..., [](std::optional<QPoint> at) { ... });
//   probe.start();
//
// @note Main thread; Qt's own X connection.

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

namespace vesko::overlay {

class PlacementProbe final : public QObject {
    Q_OBJECT
public:
    /// How long the window manager is given to place the window.
    static constexpr std::chrono::milliseconds kPatience{1500};

    explicit PlacementProbe(QObject *parent = nullptr);
    ~PlacementProbe() override;

    /// Maps the window unless a probe runs already; false without an X connection.
    bool start();
    bool isRunning() const { return m_window != 0; }

Q_SIGNALS:
    /// Where the window manager put the window (X root coordinates), or nothing when it did
    /// not place it in time.
    void placed(std::optional<QPoint> at);

private:
    void poll();
    void finish(std::optional<QPoint> at);

    std::uint32_t m_window = 0;
    QTimer m_poll;
    std::chrono::steady_clock::time_point m_startedAt;
};

} // namespace vesko::overlay
