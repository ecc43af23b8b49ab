#pragma once
// @brief What a screen reader says aloud without the focus moving: the dictation's start, its
// end and its result happen while the user's focus stays in another application's field.
//
// Qt 6.4 has no announcement event. A notice is an accessible of the notification role that
// "shows" with the text as its name; Orca speaks a notification as it shows, whichever
// application has the focus. The notices belong to no window and to no view's tree.
//
//   ScreenReaderNotice::say(QStringLiteral("Запись началась"));
// QML: `ScreenReaderNotice.say(text)`.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QJSEngine;
class QQmlEngine;

namespace vesko::controls {

class ScreenReaderNotice final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// The one notice, made on first use.
    static ScreenReaderNotice &instance();
    static ScreenReaderNotice *create(QQmlEngine *, QJSEngine *);

    /// Has the screen reader say `text` (nothing when it is empty or no reader listens).
    Q_INVOKABLE static void say(const QString &text);
    /// What was said last, for tests and for a reader that asks again.
    static QString lastText();
    /// Tells a screen reader that `control` (a progress bar) shows a new `value`: it speaks
    /// a bar's progress from these.
    Q_INVOKABLE static void valueChanged(QObject *control);

private:
    ScreenReaderNotice();
    QString m_text;
    std::vector<QObject *> m_sayings; ///< said in turn, each keeping its own words; never freed
    std::size_t m_next = 0;
};

} // namespace vesko::controls
