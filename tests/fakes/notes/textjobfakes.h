#pragma once
// @brief The transcript database as text jobs use it, and the stylization service, in memory.

#include <notes/textjobstore.h>
#include <text/processing/textstylizer.h>

#include <QStringList>

#include <map>
#include <stdexcept>
#include <vector>

namespace vesko::app {

class FakeTextJobStore final : public TextJobStore {
public:
    QCoro::Task<std::optional<StoredNote>> transcript(QString noteID) override
    {
        ++reads;
        const auto it = notes.find(noteID);
        co_return it == notes.end() ? std::nullopt : std::optional<StoredNote>(it->second);
    }
    QCoro::Task<> insertStylization(QString id, QString noteID, QString style, QString text) override
    {
        inserted.push_back({id, noteID, style, text});
        notes[noteID].versionIDs.append(id);
        co_return;
    }
    std::map<QString, StoredNote> notes;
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
        if (fail)
            throw std::runtime_error("service failed");
        co_return answer;
    }
    std::vector<QStringList> requests;
    std::vector<QString> providers;
    QString answer = QStringLiteral("Результат");
    bool fail = false;
};

} // namespace vesko::app
