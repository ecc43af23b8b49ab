#pragma once
// @brief The note the notes page shows, and the version of it: the notes workspace owns the
// selection, and everyone else (a finished dictation, a version picked in the post-dictation
// panel, a restyle, a second recognition) changes it through this one call.
//
//   model.noteSelection()->showNote(noteID, versionID);   // versionID none: the recognised text

#include <QString>

#include <optional>

namespace vesko::notes {

class NoteSelection {
public:
    virtual ~NoteSelection() = default;
    /// `noteID` becomes the selected note and `versionID` the version it shows (none: the
    /// recognised text).
    virtual void showNote(const QString &noteID, const std::optional<QString> &versionID) = 0;
};

} // namespace vesko::notes
