#pragma once
// @brief A saved dictation as a note text job reads it, and the transcript database as text jobs use it.

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace vesko::notes {

/// A saved dictation as a text job reads it.
struct TextJobNote {
    QString id;
    QString language;
    QString rawText;
    QString cleanText;
};

/// The note as the transcript database holds it now.
struct StoredNote {
    QString status;
    bool deviceOnly = false;
    QStringList versionIDs;
};

/// The transcript database as text jobs use it (transcript store area).
class TextJobStore {
public:
    virtual ~TextJobStore() = default;
    /// The transcript manager has a database for its account now.
    virtual bool hasDatabase() const { return true; }
    virtual QCoro::Task<std::optional<StoredNote>> transcript(QString noteID) = 0;
    virtual QCoro::Task<> insertStylization(QString id, QString noteID, QString style, QString text) = 0;
};

} // namespace vesko::notes
