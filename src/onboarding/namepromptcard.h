#pragma once
// @brief NamePromptCardModel: the prompt card above the notes that asks for the user's first
// name. The owner's save action stores it in the profile and answers an error text or nothing;
// after a save the card greets the user by the saved name and asks its owner to close it 2.6 s
// later. The owner keeps the model while it may show the card, so the save and the delayed
// close finish after the view has gone.
//
//   NamePromptCardModel card(clock, [&](QString name) { return profile.saveFirstName(name); });
//   card.setName("  Анна ");
//   card.save();   // saves "Анна"; greeting "Приятно познакомиться, Анна!"

#include <support/clockfwd.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vesko::onboarding {

class NamePromptCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The prompt strip owns the card's model")
    /// As typed, cut to 60 characters.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    /// Counts the changes of the name (the artwork follows it).
    Q_PROPERTY(int tick READ tick NOTIFY nameChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    /// The last save's error text; empty when there is none.
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    /// "Сохранить" is enabled: a non-blank name and no save running.
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(bool saved READ saved NOTIFY stateChanged)
    /// "Приятно познакомиться, <name>!" once saved.
    Q_PROPERTY(QString greeting READ greeting NOTIFY stateChanged)
    /// What the artwork writes: the saved name, else the typed one.
    Q_PROPERTY(QString artworkText READ artworkText NOTIFY stateChanged)

public:
    /// Stores the name; an error text for the user, or nothing when it is stored.
    using Saver = std::function<QCoro::Task<std::optional<QString>>(QString name)>;

    NamePromptCardModel(Clock &clock, Saver save, QObject *parent = nullptr);

    static constexpr qsizetype kMaximumLength = 60;
    /// How long the greeting stays before the card asks to be closed.
    static constexpr Duration kCloseDelay = std::chrono::milliseconds(2600);

    QString name() const { return m_name; }
    void setName(const QString &name);
    int tick() const { return m_tick; }
    bool focused() const { return m_focused; }
    void setFocused(bool focused);
    bool saving() const { return m_saving; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool canSave() const { return !m_saving && !m_savedName && !m_name.trimmed().isEmpty(); }
    bool saved() const { return m_savedName.has_value(); }
    QString greeting() const;
    QString artworkText() const { return m_savedName.value_or(m_name); }

    /// The button and Return: saves the trimmed name unless it is blank or a save runs.
    Q_INVOKABLE void save();
    /// The card is shown anew: nothing typed, no error, no greeting.
    void reset();

Q_SIGNALS:
    void nameChanged();
    void focusedChanged();
    void stateChanged();
    /// The owner removes the card: once, 2.6 s after the greeting.
    void closeRequested();

private:
    static QCoro::Task<> runSave(QPointer<NamePromptCardModel> self, Saver save, QString name);
    void finishSave(const QString &name, const std::optional<QString> &error);

    Clock &m_clock;
    Saver m_save;
    QString m_name;
    int m_tick = 0;
    bool m_focused = false;
    bool m_saving = false;
    std::optional<QString> m_error;
    std::optional<QString> m_savedName;
};

} // namespace vesko::onboarding
