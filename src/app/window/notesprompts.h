#pragma once
// @brief The notes' prompt strip over the application: what its decision reads of the app
// model (the account, the history, the statistics, the referrals) and what its answers ask of
// it, decided again whenever the model changes.

#include <notes/notespromptstrip.h>

#include <QObject>
#include <QPointer>

namespace vesko::app {

class AppModel;

class AppNotesPrompts final : public QObject, public notes::PromptStripHost {
    Q_OBJECT
public:
    explicit AppNotesPrompts(AppModel &model, QObject *parent = nullptr);
    ~AppNotesPrompts() override;

    notes::NotesPromptStrip &strip() { return m_strip; }

    std::optional<QString> accountID() const override;
    notes::PromptInputs promptInputs(notes::NotesPromptRules &rules) const override;
    bool hasCompletedOnboarding() const override;
    bool isHistoryReady() const override;
    bool isBusy() const override;
    QCoro::Task<> refreshReferrals() override;
    QCoro::Task<std::optional<QString>> saveFirstName(QString name) override;
    void setHighlightsFeedback(bool on) override;
    void showFriends() override;
    QUrl communityURL() const override;
    void recordAcquisition(const QString &kind, const QString &name) override;

private:
    QPointer<AppModel> m_model;
    notes::NotesPromptStrip m_strip;
};

} // namespace vesko::app
