#pragma once
// @brief The transcript database as text jobs use it, and the stylization service, in memory,
// with sample requests over one note.

#include <notes/notetextjobs.h>
#include <notes/textjobstore.h>
#include <text/processing/textstylizer.h>

#include <QStringList>

#include <map>
#include <stdexcept>
#include <vector>

namespace vesko::app {

class FakeTextJobStore final : public notes::TextJobStore {
public:
    QCoro::Task<std::optional<notes::StoredNote>> transcript(QString noteID) override
    {
        ++reads;
        const auto it = notes.find(noteID);
        co_return it == notes.end() ? std::nullopt : std::optional<notes::StoredNote>(it->second);
    }
    QCoro::Task<> insertStylization(QString id, QString noteID, QString style, QString text) override
    {
        inserted.push_back({id, noteID, style, text});
        notes[noteID].versionIDs.append(id);
        co_return;
    }
    std::map<QString, notes::StoredNote> notes;
    std::vector<QStringList> inserted;
    int reads = 0;
};

class FakeTextStylizer final : public TextStylizer {
public:
    QCoro::Task<QString> requestStylization(QString requestID, QString text, QString style, std::optional<QString> customPrompt,
                                            QString provider, QString, QString) override
    {
        requests.push_back({requestID, text, style, customPrompt.value_or(QString())});
        providers.push_back(provider);
        if (failWith)
            std::rethrow_exception(failWith);
        if (fail)
            throw std::runtime_error("service failed");
        co_return answer;
    }
    std::vector<QStringList> requests;
    std::vector<QString> providers;
    QString answer = QStringLiteral("Результат");
    bool fail = false;
    /// Thrown instead of the answer when set (the service's own error types).
    std::exception_ptr failWith;
};

/// A restyle of the sample note "Привет, мир" (none: the raw text is kept as it is).
inline notes::TextJobRequest sampleRestyle(const QString &noteID, std::optional<QString> style)
{
    notes::TextJobRequest r;
    r.note = notes::TextJobNote{noteID, QStringLiteral("ru"), QStringLiteral("привет мир"), QStringLiteral("Привет, мир")};
    r.style = std::move(style);
    return r;
}

/// A translation of the sample note's clean text from Russian into `target`.
inline notes::TextJobRequest sampleTranslation(const QString &noteID, const QString &target)
{
    notes::TextJobRequest r = sampleRestyle(noteID, std::nullopt);
    r.targetLanguage = target;
    r.sourceText = QStringLiteral("Привет, мир");
    r.sourceLanguage = QStringLiteral("ru");
    return r;
}

} // namespace vesko::app
