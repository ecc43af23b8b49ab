#pragma once
// @brief SpeakerCount: the sheet "Сколько было участников?" that splits a recording again.
//
// The count starts at the record's hint, else at the voices heard (at least 1) and steps
// between 1 and 8. "Разложить заново" shows only while the count differs from the voices heard
// and is disabled while the engine is busy (recording, processing or preparing its pack); it
// invites the user to name the new voices and asks the engine to re-split. The sheet asks to
// close (closeRequested) when the engine turns busy after it opened, not for a busy state it
// found.

#include "peoplerows.h"

#include <support/propertyannouncer.h>

namespace vesko {

class SpeakerCount : public VoiceScreen {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int heard READ heard NOTIFY heardChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY explanationChanged)
    Q_PROPERTY(QString noun READ noun NOTIFY nounChanged)
    Q_PROPERTY(bool canLower READ canLower NOTIFY canLowerChanged)
    Q_PROPERTY(bool canRaise READ canRaise NOTIFY canRaiseChanged)
    Q_PROPERTY(bool resplitShown READ resplitShown NOTIFY resplitShownChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// Whether a count can be honoured at all (the engine splits by speaker count).
    Q_PROPERTY(bool offered READ offered NOTIFY offeredChanged)
public:
    explicit SpeakerCount(QObject *parent = nullptr);

    int count() const { return m_count; }
    int heard() const { return m_heard; }
    QString explanation() const { return m_explanation; }
    QString noun() const;
    bool canLower() const { return m_count >= 2; }
    bool canRaise() const { return m_count <= 7; }
    bool offered() const;
    bool resplitShown() const { return offered() && m_count != m_heard; }
    bool busy() const { return m_busy; }

    Q_INVOKABLE void lower();
    Q_INVOKABLE void raise();
    /// "Разложить заново".
    Q_INVOKABLE void resplit();

Q_SIGNALS:
    void countChanged();
    void heardChanged();
    void explanationChanged();
    void nounChanged();
    void canLowerChanged();
    void canRaiseChanged();
    void resplitShownChanged();
    void busyChanged();
    void offeredChanged();
    /// The re-split has started: the sheet closes.
    void closeRequested();

protected:
    void refresh() override;

private:
    void setCount(int count);

    std::optional<QString> m_counted; ///< the record the count was taken from
    int m_count = 1;
    int m_heard = 0;
    QString m_explanation;
    bool m_busy = false;
    bool m_observed = false; ///< the engine's state has been read once
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
