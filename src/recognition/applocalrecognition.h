#pragma once
// @brief The recognition engines and the local recognition service as the application model uses them.

#include <QString>

#include <QCoroTask>

#include <cancellation.h>

#include <functional>
#include <optional>

namespace vesko {
class LocalRecognitionService;
class TypedSettings;
}

namespace vesko {

/// Recognition engines (local recognition area), raw values in case order.
enum class RecognitionEngineChoice { Automatic, Cloud, OnDevice, Parakeet, WhisperKit, Gigaam, GigaamCoreML };
QString rawValue(RecognitionEngineChoice engine);
std::optional<RecognitionEngineChoice> engineFromRaw(const QString &raw);

/// The local recognition service (local recognition area).
class OnDeviceRecognitionService {
public:
    virtual ~OnDeviceRecognitionService() = default;
    /// The service itself, for the conversations' recognition; none where no service runs.
    virtual ::vesko::LocalRecognitionService *service() const { return nullptr; }
    virtual bool isInstalled(RecognitionEngineChoice engine) const = 0;
    /// The engine stored for the account under "Vesko.localRecognition.v1.<uuid>".
    virtual RecognitionEngineChoice storedPreference(std::optional<QString> accountID, TypedSettings &defaults) const = 0;
    /// Stores the engine for a UUID account; nothing for none or a non-UUID.
    virtual void savePreference(RecognitionEngineChoice engine, std::optional<QString> accountID, TypedSettings &defaults) = 0;
    /// A recognition holds the service; readable from any thread.
    virtual bool isBusy() const = 0;
    /// Downloads, verifies and prepares the engine's model. Throws WiFiRequired,
    /// LocalRecognitionError (busy, insufficientSpace, ...), CancelledError or other errors.
    virtual QCoro::Task<> install(RecognitionEngineChoice engine, std::function<void(std::optional<double>, const QString &)> progress,
                                  CancellationToken token) = 0;
    /// Deletes the engine's installed model and its downloads so that it is prepared afresh.
    /// Throws LocalRecognitionError (busy) or the error of the removal.
    virtual QCoro::Task<> removeModel(RecognitionEngineChoice engine) = 0;
};

} // namespace vesko
