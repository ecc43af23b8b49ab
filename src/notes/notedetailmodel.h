#pragma once
// @brief What the note detail pane shows of the selected note, as typed properties that each
// announce only their own change: moving the selection re-evaluates the bindings of what
// differs between the two notes, not the whole pane.
//
//   NoteDetailFacts facts = ...;   // worked out by the notes workspace
//   detail.set(facts);             // emits textChanged() only when the text differs
//
// @note Main thread only.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vesko::notes {

/// The shown note; all empty without a selection.
struct NoteDetailFacts {
    QString noteID;
    QString text;         ///< the shown version
    QString dateText;     ///< "1 марта"
    QString timeText;     ///< "14:05"
    QVariant source;      ///< the note's `source`, or null
    bool deviceOnly = false;
    QString wordCount;    ///< "3 слова"
    QString audioPath;    ///< the saved recording on this computer, or empty
    qint64 audioMilliseconds = 0;
    QString retention;    ///< the line shown without audio, or empty
    QVariantList versions; ///< [{id, style}] of the stylizations
    QVariantMap insertion; ///< the insertion badge's data (noteInsertionData)
    bool reprocessable = false; ///< a device-only note with its audio here
    bool operator==(const NoteDetailFacts &) const = default;
};

class NoteDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notes workspace")
    Q_PROPERTY(QString noteID READ noteID NOTIFY noteIDChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY dateTextChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeTextChanged)
    Q_PROPERTY(QVariant source READ source NOTIFY sourceChanged)
    Q_PROPERTY(bool deviceOnly READ deviceOnly NOTIFY deviceOnlyChanged)
    Q_PROPERTY(QString wordCount READ wordCount NOTIFY wordCountChanged)
    Q_PROPERTY(QString audioPath READ audioPath NOTIFY audioPathChanged)
    Q_PROPERTY(double audioMilliseconds READ audioMilliseconds NOTIFY audioMillisecondsChanged)
    Q_PROPERTY(QString retention READ retention NOTIFY retentionChanged)
    Q_PROPERTY(QVariantList versions READ versions NOTIFY versionsChanged)
    Q_PROPERTY(QVariantMap insertion READ insertion NOTIFY insertionChanged)
    Q_PROPERTY(bool reprocessable READ reprocessable NOTIFY reprocessableChanged)
public:
    explicit NoteDetailModel(QObject *parent = nullptr) : QObject(parent) {}

    /// Takes the facts of the shown note; a property whose value stays announces nothing.
    void set(NoteDetailFacts facts);
    const NoteDetailFacts &facts() const { return m_facts; }

    QString noteID() const { return m_facts.noteID; }
    QString text() const { return m_facts.text; }
    QString dateText() const { return m_facts.dateText; }
    QString timeText() const { return m_facts.timeText; }
    QVariant source() const { return m_facts.source; }
    bool deviceOnly() const { return m_facts.deviceOnly; }
    QString wordCount() const { return m_facts.wordCount; }
    QString audioPath() const { return m_facts.audioPath; }
    double audioMilliseconds() const { return double(m_facts.audioMilliseconds); }
    QString retention() const { return m_facts.retention; }
    QVariantList versions() const { return m_facts.versions; }
    QVariantMap insertion() const { return m_facts.insertion; }
    bool reprocessable() const { return m_facts.reprocessable; }

    /// The wide header's meta row: true for the date with the time, false for the time alone
    /// (with less spacing and a narrower badge), the first of the two that fits `available`
    /// points beside `trailingWidth` (the version switch and the buttons). The widths are the
    /// parts' natural ones; `badgeWidth` is 0 without a badge.
    Q_INVOKABLE bool wideHeaderShowsDate(double available, double dateTimeWidth, double deviceWidth, double badgeWidth,
                                         double trailingWidth) const;

Q_SIGNALS:
    void noteIDChanged();
    void textChanged();
    void dateTextChanged();
    void timeTextChanged();
    void sourceChanged();
    void deviceOnlyChanged();
    void wordCountChanged();
    void audioPathChanged();
    void audioMillisecondsChanged();
    void retentionChanged();
    void versionsChanged();
    void insertionChanged();
    void reprocessableChanged();

private:
    NoteDetailFacts m_facts;
};

} // namespace vesko::notes
