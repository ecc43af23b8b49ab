#pragma once
// @brief The model of the settings block "Срок хранения аудио".
//
// The user chooses the application's audio retention period (which the view binds to the
// setting "VeskoMac.audioRetentionDays"), decides whether the account's conversation audio
// follows it, sees how much conversation audio is kept on this computer, and can delete all
// of it. Every text and enabled state the view shows is a property here; the view holds no
// logic. Turning retention on asks first when expired audio would go at once; deleting all
// audio always asks; an account change between the question and the answer cancels quietly.
// A model belongs to one account: the settings make a new one when the account changes.
//
//   auto *storage = new ConversationAudioStorage(conversations);
//   storage->setRetentionDays(7);   // applies retention and reloads the summary

#include "conversationaudioservice.h"

#include <support/cancellation.h>
#include <support/propertyannouncer.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko {

class ConversationAudioStorage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings for the signed-in account")
    Q_PROPERTY(int retentionDays READ retentionDays WRITE setRetentionDays NOTIFY retentionDaysChanged)
    Q_PROPERTY(QVariantList retentionOptions READ retentionOptions CONSTANT)
    Q_PROPERTY(QString retentionTitle READ retentionTitle NOTIFY retentionDaysChanged)
    Q_PROPERTY(bool conversationsFollow READ conversationsFollow NOTIFY conversationsFollowChanged)
    Q_PROPERTY(QString followDetail READ followDetail NOTIFY followDetailChanged)
    Q_PROPERTY(bool followEnabled READ followEnabled NOTIFY followEnabledChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY deleteEnabledChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(bool clearing READ clearing NOTIFY clearingChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY sheetTitleChanged)
    Q_PROPERTY(QString sheetActionTitle READ sheetActionTitle NOTIFY sheetActionTitleChanged)
    Q_PROPERTY(QString sheetMessage READ sheetMessage NOTIFY sheetMessageChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    /// `now` absent: the system's wall clock.
    explicit ConversationAudioStorage(ConversationAudioService *conversations, std::function<QDateTime()> now = {},
                                      QObject *parent = nullptr);
    ~ConversationAudioStorage() override;

    /// "1 день", "3 дня", "7 дней", "14 дней", "30 дней"; empty for another count.
    static QString dayText(int days);
    static QList<int> retentionPeriods() { return {1, 3, 7, 14, 30}; }

    int retentionDays() const { return m_retentionDays; }
    /// A new period applies retention and reloads the inventory, cancelling a run in progress.
    void setRetentionDays(int days);
    /// The periods as a picker's options: {value: days, title: day text}.
    static QVariantList retentionOptions();
    /// The chosen period's text, "Не выбрано" for another count.
    QString retentionTitle() const;

    bool conversationsFollow() const;
    QString followDetail() const;
    bool followEnabled() const;
    /// "Записей: N · size" or "Нет записей".
    QString summary() const;
    bool deleteEnabled() const;
    bool busy() const { return m_busy; }
    bool pending() const { return m_pending; }
    bool clearing() const { return m_clearing; }
    QString sheetTitle() const;
    QString sheetActionTitle() const;
    QString sheetMessage() const { return confirmationMessage(m_retentionDays); }
    /// The message under the block; empty when there is none.
    QString error() const { return m_error.value_or(QString()); }

    const ConversationAudioInventory &inventory() const { return m_inventory; }
    QString confirmationMessage(int days) const;

    /// Applies retention for the chosen period, then reloads (the block being shown).
    Q_INVOKABLE void refresh();
    /// The switch was flipped.
    Q_INVOKABLE void setRetentionEnabled(bool on);
    /// "Удалить аудио…" was pressed.
    Q_INVOKABLE void prepareClearAll();
    /// The sheet's action button.
    Q_INVOKABLE void confirm();
    /// The sheet was closed without the action.
    Q_INVOKABLE void dismiss();

    QCoro::Task<> load();
    /// The confirmed action; `owner` is the account when the user confirmed.
    QCoro::Task<> commit(std::optional<QString> owner, bool clearing, QSet<QString> captured);

Q_SIGNALS:
    void retentionDaysChanged();
    void conversationsFollowChanged();
    void followDetailChanged();
    void followEnabledChanged();
    void summaryChanged();
    void deleteEnabledChanged();
    void busyChanged();
    void pendingChanged();
    void clearingChanged();
    void sheetTitleChanged();
    void sheetActionTitleChanged();
    void sheetMessageChanged();
    void errorChanged();

private:
    int expiredCount(int days) const;
    QCoro::Task<> refreshRun(CancellationToken token);

    QPointer<ConversationAudioService> m_conversations;
    std::function<QDateTime()> m_now;
    ConversationAudioInventory m_inventory;
    bool m_pending = false;
    bool m_clearing = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    QSet<QString> m_capturedIDs;
    int m_retentionDays = 7;
    std::optional<CancellationSource> m_refresh;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko
