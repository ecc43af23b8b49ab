// System volume lowering while dictating.
#include "musiccontroller.h"

#include "logging.h"
#include "typedsettings.h"

#include <mutex>

// Lowers the system volume and later puts it back. The work is posted to m_queue, where m_saved
// holds the level to return to, and a copy in the settings lets a later launch restore it after a
// crash. A set m_saved means a lowering is in force, which makes further lowerings and the crash
// restore do nothing.
VESKO_LOGGING_CATEGORY(lcMusic, "MusicController")

namespace vesko::flow {

MusicController::MusicController(std::shared_ptr<VolumeBackend> backend, TypedSettings *settings)
    : m_backend(std::move(backend))
    , m_settings(settings)
{
}

MusicController::~MusicController()
{
    // Posted work captures this, so it has to finish before the members go.
    m_queue.drain();
}

int MusicController::loweredTarget(int current)
{
    // A fifth of the current level, at least 5 but never louder than now: 50 gives 10, 20 gives 5
    // (400 is below 600), and 3 stays 3.
    const long long scaled = static_cast<long long>(current) * 20;
    const long long candidate = scaled < 600 ? 5 : scaled / 100;
    return static_cast<int>(std::min<long long>(candidate, current));
}

void MusicController::persist(std::optional<int> volume)
{
    if (!m_settings)
        return;
    if (volume)
        m_settings->setValue(QString::fromLatin1(savedVolumeKey), qint64(*volume));
    else
        m_settings->remove(QString::fromLatin1(savedVolumeKey));
}

void MusicController::lowerVolume()
{
    m_queue.post([this] {
        const auto current = m_backend->readVolume();
        if (!current) {
            qCWarning(lcMusic) << "Could not read system volume";
            return;
        }
        // Reading again after a lowering would save the lowered level as the one to restore.
        if (m_saved)
            return;
        m_saved = *current;
        // Stored before the volume changes, so a crash in between still leaves the old level on
        // disk.
        persist(m_saved);
        const int target = loweredTarget(*current);
        m_backend->setVolume(target);
        qCInfo(lcMusic).noquote() << QStringLiteral("Volume lowered: %1 → %2").arg(*current).arg(target);
    });
}

void MusicController::restoreWork(bool log)
{
    if (!m_saved)
        return;
    const int volume = *m_saved;
    const bool ok = m_backend->setVolume(volume);
    if (!ok)
        qCWarning(lcMusic).noquote() << QStringLiteral("Volume restore failed: %1").arg(volume);
    else if (log)
        qCInfo(lcMusic).noquote() << QStringLiteral("Volume restored to %1").arg(volume);
    // Cleared even on failure, so the next lowering reads the volume afresh.
    m_saved.reset();
    // A failed restore stays remembered on disk, so the next launch tries once more.
    if (ok)
        persist(std::nullopt);
}

void MusicController::restoreVolume()
{
    m_queue.post([this] { restoreWork(true); });
}

void MusicController::restoreVolumeNow()
{
    m_queue.post([this] { restoreWork(false); });
    m_queue.drain();
}

void MusicController::restoreAfterCrash()
{
    m_queue.post([this] {
        if (!m_settings || m_saved)
            return;
        const QVariant stored = m_settings->value(QString::fromLatin1(savedVolumeKey));
        if (!stored.isValid())
            return;
        const qint64 volume = stored.toLongLong();
        // A stored level outside 0 to 150 is forgotten without being applied.
        if (volume < 0 || volume > 150) {
            persist(std::nullopt);
            return;
        }
        m_saved = int(volume);
        restoreWork(true);
    });
}

void MusicController::drain()
{
    m_queue.drain();
}

std::optional<int> MusicController::savedVolume()
{
    std::optional<int> value;
    m_queue.post([this, &value] { value = m_saved; });
    // The posted work writes to a local by reference, so it must have run before this returns.
    m_queue.drain();
    return value;
}

} // namespace vesko::flow
