#pragma once
// @brief The objects of each application that last said they took the focus, newest first.
//
// The newest event does not always name the focused object: LibreOffice announces its caret
// paragraph, then its document ("focus:") and a panel that then reads as not focused. So the
// accessibility backend tries these in turn before it walks the program's tree. An object
// that says it lost the focus leaves the list. Not thread-safe: its owner locks.

#include <QHash>
#include <QString>
#include <QStringList>

namespace vesko {

class FocusHistory {
public:
    static constexpr qsizetype kKept = 8;

    /// `path` of the application on `bus` took the focus (or was found holding it).
    void gained(const QString &bus, const QString &path);
    /// `path` said it lost the focus, or reads as not holding it.
    void lost(const QString &bus, const QString &path);
    /// The application on `bus` left the bus: nothing of it is kept.
    void forget(const QString &bus) { m_paths.remove(bus); }
    qsizetype applications() const { return m_paths.size(); }
    QStringList applicationNames() const { return m_paths.keys(); }
    /// The application's candidates, newest first.
    QStringList candidates(const QString &bus) const { return m_paths.value(bus); }

private:
    QHash<QString, QStringList> m_paths;
};

} // namespace vesko
