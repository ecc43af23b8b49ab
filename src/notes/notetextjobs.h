#pragma once
// @brief Restyling and translating a saved dictation: an idempotent text job per note, kind and
// source text, stored as a version of the note. The same note, job key and source text always
// give the same request id (kept per owner), so a second run finds the stored version and asks
// nothing of the service.
//
//   NoteTextJobs jobs(store, stylizer, onDevice, settings, clock, std::move(steps));
//   const QString versionID = co_await jobs.run(request);
//
// @note Main thread only. One job runs at a time: a job while a note is processed is cancelled.

#include "textjobstore.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace vesko {
class Clock;
class OnDeviceTranslation;
class TypedSettings;
}

namespace vesko {
class TextStylizer;
} // namespace vesko

namespace vesko::notes {

/// A restyle or translation of a saved dictation.
struct TextJobRequest {
    TextJobNote note;
    std::optional<QString> style; ///< a style's raw value; none when translating
    std::optional<QString> targetLanguage;
    std::optional<QString> customPrompt;
    std::optional<QString> sourceText;
    std::optional<QString> sourceLanguage;
};

/// Why a text job produced no text.
class TextJobError : public std::exception {
public:
    enum class Kind { unsupportedTarget, emptyResult, translationFailed };
    explicit TextJobError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return "text job failed"; }

private:
    Kind m_kind;
};

} // namespace vesko::notes

namespace vesko::notes {

/// The text a note's page shows for a failed job, a cancellation or a missing recording.
QString noteErrorDescription(std::exception_ptr error);

class NoteTextJobs final : public QObject {
    Q_OBJECT
public:
    /// What a job reads of the session and sets on the notes page.
    struct Steps {
        /// The account's transcript revision; a job whose revision changed is dropped.
        std::function<std::optional<QUuid>()> accountRevision;
        std::function<std::optional<QString>()> memoryToken;
        std::function<QString()> baseURL;
        /// The signed-in account, lower case.
        std::function<std::optional<QString>()> ownerID;
        /// The per-owner settings key of a name.
        std::function<QString(const QString &)> preferenceKey;
        /// The note being processed on the page; none when none is.
        std::function<std::optional<QString>()> processingNoteID;
        std::function<void(std::optional<QString>)> setProcessingNoteID;
        std::function<void(QString noteID, QString versionID)> selectVersion;
        std::function<void(std::optional<QString>)> setErrorText;
    };

    /// `store`: nothing means no job runs. `onDevice`: the on-device translator, if any.
    NoteTextJobs(notes::TextJobStore *store, vesko::TextStylizer *stylizer, OnDeviceTranslation *onDevice, TypedSettings &defaults,
                 Clock &clock, Steps steps, QObject *parent = nullptr);

    /// The same note, job key and source text always give the same id (kept per owner).
    QString requestID(const QString &noteID, const QString &jobKey, const QString &sourceText);
    /// The id of the stored (and selected) version. Throws CancelledError when the job cannot
    /// run or its account changed, TextJobError, DictationPrivacyError or the service's error.
    QCoro::Task<QString> run(notes::TextJobRequest request);

Q_SIGNALS:
    /// The processed note, the selected version or the error changed.
    void changed();

private:
    QCoro::Task<QString> translate(QString requestID, QString text, QString source, QString target, bool deviceOnly, QString baseURL,
                                   QString token);

    notes::TextJobStore *m_store;
    vesko::TextStylizer *m_stylizer;
    OnDeviceTranslation *m_onDevice;
    TypedSettings &m_defaults;
    Clock &m_clock;
    Steps m_steps;
};

} // namespace vesko::notes
