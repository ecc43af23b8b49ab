#pragma once
// @brief Turns the system output volume down while a dictation records.
//
// Lowering reads the default sink's volume, remembers it and sets 20 % of it (never below 5,
// never above the current value); restoring sets the remembered value back. All reading and
// setting runs on one serial queue ("com.orvantelisoft.vesko.mac.volume"), so a restore
// always follows the lowering it undoes. The remembered value is also written to the
// settings: after a crash while lowered, restoreAfterCrash() at the next launch sets it back.
//
//   MusicController music(std::make_shared<PulseVolumeBackend>(), &settings);
//   music.restoreAfterCrash();
//   music.lowerVolume();   // returns at once
//   music.restoreVolume();
//
// Volumes are integers on a 0 to 100 scale.

#include "serialexecutor.h"

#include <memory>
#include <optional>

namespace vesko {
class TypedSettings;
}

namespace vesko::flow {

/// Reads and sets the output volume. Called only on the volume queue.
class VolumeBackend {
public:
    virtual ~VolumeBackend() = default;
    virtual std::optional<int> readVolume() = 0;
    virtual bool setVolume(int volume) = 0;
};

/// The default sink of the sound server, through libpulse.
class PulseVolumeBackend final : public VolumeBackend {
public:
    std::optional<int> readVolume() override;
    bool setVolume(int volume) override;
};

class MusicController {
public:
    /// `settings` (may be null) keeps the remembered volume across a crash.
    explicit MusicController(std::shared_ptr<VolumeBackend> backend, TypedSettings *settings = nullptr);
    ~MusicController();

    static constexpr const char *savedVolumeKey = "VeskoMac.loweredOutputVolume";
    /// 20 % of the current volume, never below 5, never above the current volume.
    static int loweredTarget(int current);

    void lowerVolume();
    void restoreVolume();
    /// For termination: runs what is queued, then restores on the queue, and waits.
    void restoreVolumeNow();
    /// At launch: a volume remembered by a run that never restored it is set back.
    void restoreAfterCrash();
    /// Waits until the queued work has run (tests).
    void drain();
    std::optional<int> savedVolume();

private:
    void restoreWork(bool log);
    void persist(std::optional<int> volume);

    std::shared_ptr<VolumeBackend> m_backend;
    TypedSettings *m_settings;
    SerialExecutor m_queue{QStringLiteral("com.orvantelisoft.vesko.mac.volume")};
    std::optional<int> m_saved; // only on the queue
};

} // namespace vesko::flow
