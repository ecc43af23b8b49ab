#pragma once
// @brief The invitations pane of the settings ("Друзья и бонусы"): what it shows of the
// account's invitation snapshot and its refresh, the rules it explains, the friends' rows, and
// its own view state (copied code, rules shown, the rendered invitation card), which starts
// again for every new session of the account.
//
//   ReferralsPaneModel pane(store, [&](bool force) { return model.refreshReferrals(force); });
//   pane.shown();          // unforced refresh; the refresh button and activation force one
//   pane.friends()->...    // title, detail, status per friend
//
// On Linux the system share picker is a menu: the invitation text goes to the clipboard, and
// the card can be saved as a picture.
//
// @note Main thread only.

#include <engagement/referralsstore.h>

#include <support/listmodel.h>

#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesko::engagement {

/// One row per invited friend, in the service's order.
class ReferralFriendsModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the invitations pane owns its friends")
public:
    enum Role {
        IdRole = Qt::UserRole + 1, ///< the invitation's id
        TitleRole,                 ///< the name, or "Друг"
        DetailRole,                ///< the acceptance moment of a namesake, the rejection reason, or ""
        StatusRole,                ///< "Ждём подтверждения", "Недоступно", or the word progress
        LastRole,                  ///< the last row: no divider below it
    };
    using ListModel::ListModel;
    void setSnapshot(const std::optional<ReferralSnapshot> &snapshot);

    int count() const override { return int(m_friends.size()); }
    QHash<int, QByteArray> roleNames() const override;

protected:
    QVariant rowData(int row, int role) const override;

private:
    std::vector<ReferralFriend> m_friends;
    qint64 m_threshold = 0;
};

class ReferralsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page builds the invitations pane")
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool allUsed READ allUsed NOTIFY changed)
    Q_PROPERTY(bool showsCode READ showsCode NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString usedText READ usedText NOTIFY changed)
    Q_PROPERTY(bool canShare READ canShare NOTIFY changed)
    Q_PROPERTY(QString shareText READ shareText NOTIFY changed)
    Q_PROPERTY(QString totalRuleTitle READ totalRuleTitle NOTIFY changed)
    Q_PROPERTY(bool showRules READ showRules NOTIFY viewStateChanged)
    Q_PROPERTY(QString rulesButtonText READ rulesButtonText NOTIFY viewStateChanged)
    Q_PROPERTY(bool copiedCode READ copiedCode NOTIFY viewStateChanged)
    Q_PROPERTY(QString copyText READ copyText NOTIFY viewStateChanged)
    Q_PROPERTY(QString copyTooltip READ copyTooltip NOTIFY viewStateChanged)
    Q_PROPERTY(QUrl inviteCard READ inviteCard NOTIFY viewStateChanged)
    Q_PROPERTY(QString inviteCardPath READ inviteCardPath CONSTANT)
    /// Where the save dialog proposes the card: the user's Pictures folder, else Documents.
    Q_PROPERTY(QUrl inviteCardSaveFolder READ inviteCardSaveFolder NOTIFY viewStateChanged)
    Q_PROPERTY(QUrl inviteCardSaveURL READ inviteCardSaveURL NOTIFY viewStateChanged)
    /// Why the last save of the card failed; empty after a save that worked.
    Q_PROPERTY(QString inviteCardSaveError READ inviteCardSaveError NOTIFY viewStateChanged)
    Q_PROPERTY(vesko::engagement::ReferralFriendsModel *friends READ friends CONSTANT)
public:
    using Refresh = std::function<QCoro::Task<>(bool force)>;
    ReferralsPaneModel(ReferralsStore &store, Refresh refresh, QObject *parent = nullptr);

    /// "приглашение", "приглашения" or "приглашений" after `n`.
    static QString invitationsNoun(qint64 n);
    /// "Ждём подтверждения", "Недоступно", "Не засчитано", or "<words> из <threshold> слов".
    static QString friendStatusText(const ReferralFriend &friendRecord, qint64 thresholdWords);
    /// The acceptance moment of a friend with a namesake, "Уже был аккаунт…" for a rejected
    /// one, else nothing.
    static QString friendDetailText(const ReferralFriend &friendRecord, const std::vector<ReferralFriend> &all);

    bool hasSnapshot() const { return m_store.snapshot().has_value(); }
    bool refreshing() const { return m_store.isRefreshing(); }
    QString loadingText() const;
    QString errorText() const;
    bool paused() const;
    bool allUsed() const;
    bool showsCode() const;
    QString code() const;
    QString usedText() const;
    bool canShare() const;
    QString shareText() const;
    QString totalRuleTitle() const;
    bool showRules() const { return m_showRules; }
    QString rulesButtonText() const;
    bool copiedCode() const { return m_copiedCode; }
    QString copyText() const;
    QString copyTooltip() const;
    QUrl inviteCard() const { return m_inviteCard; }
    /// Where the rendered card is written ("Vesko — приглашение.png" in the private temp folder).
    QString inviteCardPath() const;
    ReferralFriendsModel *friends() const { return m_friends; }

    /// A new session of the account (user id ":" session generation): the view state starts over.
    void setIdentity(const QString &identity);
    /// The pane came into view: an unforced refresh.
    Q_INVOKABLE void shown();
    /// "Обновить" and a return to the application: a forced refresh.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleRules();
    /// The code on the clipboard as plain text, and the copied form from now on.
    Q_INVOKABLE void copyCode();
    /// The invitation text on the clipboard (the share menu's first entry).
    Q_INVOKABLE void copyShareText();
    /// The card rendered for `forCode` was written to inviteCardPath(), or failed; a card of
    /// a code no longer shown is dropped.
    Q_INVOKABLE void inviteCardRendered(const QString &forCode, bool ok);
    QUrl inviteCardSaveFolder() const;
    QUrl inviteCardSaveURL() const;
    QString inviteCardSaveError() const { return m_inviteCardSaveError; }
    /// Saves a copy of the card at `target`; false, with the reason shown, when it could not
    /// be written.
    Q_INVOKABLE bool saveInviteCard(const QUrl &target);

    /// Puts plain text on the clipboard (replaced in tests).
    std::function<void(const QString &)> setClipboardText;

Q_SIGNALS:
    void changed();
    void viewStateChanged();

private:
    void startRefresh(bool force);
    void follow();

    ReferralsStore &m_store;
    Refresh m_refresh;
    ReferralFriendsModel *m_friends;
    QString m_identity;
    bool m_showRules = false;
    bool m_copiedCode = false;
    QUrl m_inviteCard;
    QString m_inviteCardSaveError;
};

} // namespace vesko::engagement
