#pragma once
// @brief The figures of the player bar: its scale, the marks' ticks, the times and the speed.
//
// The scale L is the larger of the player's and the record's duration, at least 0.1 s; it is
// the slider's maximum, the total time shown and the scale of the ticks.
//
//   bar.setPlayer(&player);  bar.setDuration(record.duration);  bar.setMarks(record.marks);
//   bar.tickX(195, sliderWidth);   // the tick of the mark at 03:15

#include <conversations/player/conversationplayer.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class ConversationPlayerBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList marks READ marks WRITE setMarks NOTIFY figuresChanged)
    Q_PROPERTY(double length READ length NOTIFY figuresChanged)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY figuresChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList rates READ rates CONSTANT)
public:
    explicit ConversationPlayerBarModel(QObject *parent = nullptr);

    ConversationPlayer *player() const { return m_player; }
    void setPlayer(ConversationPlayer *player);
    double duration() const { return m_duration; }
    void setDuration(double duration);
    QVariantList marks() const;
    void setMarks(const QVariantList &marks);
    void setMarkList(const QList<double> &marks);
    const QList<double> &markList() const { return m_marks; }

    double length() const;
    QString lengthText() const;
    QString rateText() const;
    static QVariantList rates();

    Q_INVOKABLE double tickX(double mark, double width) const;
    Q_INVOKABLE static QString clockText(double seconds);
    Q_INVOKABLE static QString formatRate(double rate);
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void chooseRate(double rate);
    Q_INVOKABLE bool isCurrentRate(double rate) const;

Q_SIGNALS:
    void playerChanged();
    void figuresChanged();

private:
    QPointer<ConversationPlayer> m_player;
    QMetaObject::Connection m_connection;
    double m_duration = 0;
    QList<double> m_marks;
};

} // namespace vesko
