#pragma once
// The local recognition engines, their errors and the per-account engine preference.
//
// Engine raw values, model folder names and messages are shared with stored drafts,
// installation manifests and the service, so they never change.
//
// Every engine runs here on the engines' own tensor layer. What a user can have is what the
// model hub serves and the asset tables verify: Parakeet and Whisper always; GigaAM only where
// its files can be verified or its model is already installed, and until then Parakeet takes
// Russian too.

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vesko {

class TypedSettings;

enum class LocalRecognitionEngine { automatic, cloud, onDevice, parakeet, whisperKit, gigaam, gigaamCoreML };

namespace localengine {

std::optional<LocalRecognitionEngine> fromRawValue(QStringView raw);
QString rawValue(LocalRecognitionEngine engine);
QString modelFolderName(LocalRecognitionEngine engine);
bool isLocal(LocalRecognitionEngine engine);
bool hasModel(LocalRecognitionEngine engine);
/// Where the models are installed: "Recognition/v1" in the application's data folder.
QString defaultModelRoot();
/// Whether this build can download the GigaAM model: its built-in asset table carries the
/// size and digest of every file.
bool canDownloadGigaAM();
/// GigaAM can be had: downloaded and verified, or installed under the default root.
bool gigaamIsAvailable();
/// Whether this build can download and verify the engine's model (engines without a model: false).
bool canInstall(LocalRecognitionEngine engine);
/// The engine that recognises `language` on this computer: gigaamCoreML for "ru" while GigaAM
/// can be had, else parakeet for its languages; none otherwise. The one rule of which local
/// engine serves a language.
std::optional<LocalRecognitionEngine> engineForLanguage(QStringView language);
/// The engine conversations are recognised with: gigaamCoreML while GigaAM can be had, else parakeet.
LocalRecognitionEngine conversationEngine();
/// onDevice becomes the engine for the language, parakeet when there is none (which then
/// reports that it does not take the language); other engines stay.
LocalRecognitionEngine resolved(LocalRecognitionEngine engine, QStringView language);
bool supports(LocalRecognitionEngine engine, QStringView language);
/// The words for a model that is not on this computer yet; `saved` adds that the recording is kept.
QString missingModelText(bool saved);
/// What the preparation and the conversations say about a model whose files this build cannot verify.
QString notDownloadableText();

/// "Vesko.localRecognition.v1.<account in lower case>", or nothing for a non-UUID account.
std::optional<QString> preferenceKey(const std::optional<QString> &account);
LocalRecognitionEngine preference(const std::optional<QString> &account, const TypedSettings &defaults);
/// Stores the preference in `defaults` and mirrors it into `appGroup` (when given); calls
/// `privacyChanged` when the stored value changed.
void setPreference(LocalRecognitionEngine engine, const std::optional<QString> &account, TypedSettings &defaults,
                   TypedSettings *appGroup, const std::function<void()> &privacyChanged);
/// The engine to process a saved dictation again with; throws LocalRecognitionError.
LocalRecognitionEngine forSavedDraft(const std::optional<QString> &engine, const std::optional<QString> &model,
                                     QStringView language);

} // namespace localengine

class LocalRecognitionError : public std::exception {
public:
    enum class Code {
        notInstalled,
        busy,
        unknownEngine,
        damagedModel,
        insufficientSpace,
        unsupportedLanguage,
        translationUnavailable,
        deviceTooHot,
        unsupportedDevice,
        notReady,
    };
    explicit LocalRecognitionError(Code code);
    Code code() const { return m_code; }
    QString message() const;
    const char *what() const noexcept override { return m_what.c_str(); }
    /// Only a damaged transfer is worth another download attempt.
    bool allowsDownloadRetry() const { return m_code == Code::damagedModel; }
    static QString message(Code code);
    static const char *name(Code code);

private:
    Code m_code;
    std::string m_what;
};

class TranscriberError : public std::exception {
public:
    enum class Code { modelNotAvailable, transcriptionFailed, modelNotLoaded, audioTooShort, noAudioData };
    TranscriberError(Code code, QString payload = {});
    Code code() const { return m_code; }
    QString payload() const { return m_payload; }
    QString message() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    QString m_payload;
    std::string m_what;
};

/// The engine the service holds and whether it is in use, readable from any thread.
class LocalRecognitionAvailability {
public:
    struct Snapshot {
        std::optional<LocalRecognitionEngine> engine;
        bool busy = false;
    };
    Snapshot snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return {m_engine, m_busy};
    }
    bool isBusy() const { return snapshot().busy; }
    void publish(std::optional<LocalRecognitionEngine> engine, bool busy)
    {
        std::lock_guard lock(m_mutex);
        m_engine = engine;
        m_busy = busy;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<LocalRecognitionEngine> m_engine;
    bool m_busy = false;
};

} // namespace vesko
