#pragma once
// @brief What the local models' preparation asks of the machine and the network, set by a test.

#include "applocalrecognition.h"
#include "downloadconnection.h"
#include "installationmanifest.h"
#include "localrecognitionengine.h"
#include "machineconditions.h"

#include "async.h"
#include "cancellation.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <atomic>
#include <exception>
#include <memory>
#include <vector>

namespace vesko {

/// GigaAM installed under the default model root of the test's own data folder: Russian and
/// conversations are GigaAM's, as wherever its model can be had.
inline void installGigaAMInDefaultRoot()
{
    const InstallationChecks checks(localengine::defaultModelRoot());
    const QString folder = checks.modelFolder(LocalRecognitionEngine::gigaamCoreML);
    QDir().mkpath(folder);
    QFile weights(folder + QStringLiteral("/weights.bin"));
    if (weights.open(QIODevice::WriteOnly))
        weights.write("weights");
    weights.close();
    checks.writeInstallationManifest(LocalRecognitionEngine::gigaamCoreML);
}

/// A machine whose memory and thermal state a test sets.
class FixedMachineConditions : public MachineConditions {
public:
    qint64 memory = 16LL * 1024 * 1024 * 1024;
    ThermalState thermal = ThermalState::nominal;
    qint64 physicalMemory() const override { return memory; }
    ThermalState thermalState() const override { return thermal; }
};

/// A monitor whose path a test sets.
class ScriptedNetworkPathMonitor : public NetworkPathMonitor {
public:
    using NetworkPathMonitor::NetworkPathMonitor;
    bool isUsable() const override { return m_usable; }
    void setUsable(bool usable)
    {
        m_usable = usable;
        Q_EMIT usabilityChanged(usable);
    }

private:
    bool m_usable = true;
};

/// Installations of on-device models that wait until the test ends them; a success installs
/// the engine.
class ScriptedInstalls {
public:
    using Progress = std::function<void(std::optional<double>, const QString &)>;
    struct PendingInstall {
        vesko::RecognitionEngineChoice engine;
        Progress progress;
        AsyncEvent gate;
        std::exception_ptr outcome;
        bool ended = false;
    };

    bool isInstalled(vesko::RecognitionEngineChoice engine) const { return installed.contains(int(engine)); }
    bool isBusy() const { return busy; }
    /// Waits until finishInstall() or the token's cancellation.
    QCoro::Task<> install(vesko::RecognitionEngineChoice engine, Progress progress, CancellationToken token)
    {
        auto pending = std::make_shared<PendingInstall>();
        pending->engine = engine;
        pending->progress = std::move(progress);
        installs.push_back(pending);
        {
            CancellationRegistration wake(token, [pending] { pending->gate.set(); });
            co_await pending->gate.wait();
        }
        pending->ended = true;
        token.throwIfCancelled();
        if (pending->outcome)
            std::rethrow_exception(pending->outcome);
        installed.append(int(engine));
    }
    /// Ends the latest installation, with `error` or successfully.
    void finishInstall(std::exception_ptr error = {})
    {
        if (installs.empty())
            return;
        installs.back()->outcome = std::move(error);
        installs.back()->gate.set();
    }

    /// Busy as the service is; else the engine is no longer installed.
    void removeModel(vesko::RecognitionEngineChoice engine)
    {
        if (busy)
            throw vesko::LocalRecognitionError(vesko::LocalRecognitionError::Code::busy);
        removals.push_back(engine);
        installed.removeAll(int(engine));
    }

    QList<int> installed;
    std::vector<vesko::RecognitionEngineChoice> removals;
    std::atomic<bool> busy{false};
    std::vector<std::shared_ptr<PendingInstall>> installs;
};

} // namespace vesko
