/*
 * Translates the store's snapshot and error into the texts and flags of the invitations pane, and
 * holds the view state that belongs to the pane alone: open rules, the copied label and the
 * invitation card. Data flows one way: the store's changed signal leads to follow, which updates
 * the friend rows and then announces the change, while most getters read the store afresh.
 * Requests go out through the injected callback, and their results come back by way of the store.
 * A second signal, viewStateChanged, covers the pane's own state.
 */
#include "referralspanemodel.h"

#include <shared/formatting.h>
#include <support/iso8601.h>
#include <support/paths.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>

namespace vesko::engagement {
namespace {

const QString kRejectedDetail = QStringLiteral("Уже был аккаунт с этой почтой или на этом устройстве");

std::optional<QDateTime> parseInternetDate(const QString &text)
{
    // The form with fractional seconds is tried first, then the one without; a text that fits
    // neither gives no date.
    if (auto date = iso8601::parseFractional(text))
        return date;
    return iso8601::parsePlain(text);
}

void putOnClipboard(const QString &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Only the plain text: no rich form that another program could prefer.
    auto *mime = new QMimeData;
    // The clipboard takes ownership of the object, so it is not deleted here.
    mime->setText(text);
    clipboard->setMimeData(mime);
}

} // namespace

// --- friends ---------------------------------------------------------------------------------

void ReferralFriendsModel::setSnapshot(const std::optional<ReferralSnapshot> &snapshot)
{
    std::vector<ReferralFriend> friends = snapshot ? snapshot->friends : std::vector<ReferralFriend>{};
    const qint64 threshold = snapshot ? snapshot->thresholdWords : 0;
    // The store also signals when only its refreshing flag or error changes; equal data must not
    // rebuild the rows then. The threshold counts as data because the status text contains it.
    if (friends == m_friends && threshold == m_threshold)
        return;
    rebuildRows([&] {
        m_friends = std::move(friends);
        m_threshold = threshold;
    });
}

QVariant ReferralFriendsModel::rowData(int row, int role) const
{
    const ReferralFriend &f = m_friends[std::size_t(row)];
    switch (role) {
    case IdRole:
        return f.id;
    case TitleRole:
        return f.name.isEmpty() ? QStringLiteral("Друг") : f.name;
    case DetailRole:
        // The detail depends on the whole list, since a second friend of the same name changes the
        // text of the first.
        return ReferralsPaneModel::friendDetailText(f, m_friends);
    case StatusRole:
        return ReferralsPaneModel::friendStatusText(f, m_threshold);
    case LastRole:
        return f.id == m_friends.back().id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReferralFriendsModel::roleNames() const
{
    return {{IdRole, "friendId"}, {TitleRole, "title"}, {DetailRole, "detail"}, {StatusRole, "status"}, {LastRole, "last"}};
}

// --- pane ------------------------------------------------------------------------------------

ReferralsPaneModel::ReferralsPaneModel(ReferralsStore &store, Refresh refresh, QObject *parent)
    : QObject(parent)
    , setClipboardText(putOnClipboard)
    , m_store(store)
    , m_refresh(std::move(refresh))
    , m_friends(new ReferralFriendsModel(this))
{
    // The store may already hold a snapshot, for which no further signal would come, so follow is
    // also called once directly.
    connect(&store, &ReferralsStore::changed, this, &ReferralsPaneModel::follow);
    follow();
}

void ReferralsPaneModel::follow()
{
    m_friends->setSnapshot(m_store.snapshot());
    // The card belongs to a shown code. Once the snapshot is gone or the invitations are used up,
    // the card and its save error go too.
    if (!showsCode() && m_inviteCard.isValid()) {
        m_inviteCard = QUrl();
    m_inviteCardSaveError.clear();
        Q_EMIT viewStateChanged();
    }
    Q_EMIT changed();
}

QString ReferralsPaneModel::invitationsNoun(qint64 n)
{
    return russianPlural(n, QStringLiteral("приглашение"), QStringLiteral("приглашения"), QStringLiteral("приглашений"));
}

QString ReferralsPaneModel::friendStatusText(const ReferralFriend &f, qint64 thresholdWords)
{
    if (f.status == QLatin1String("confirmation"))
        return QStringLiteral("Ждём подтверждения");
    if (f.status == QLatin1String("unavailable"))
        return QStringLiteral("Недоступно");
    if (f.status == QLatin1String("rejected"))
        return QStringLiteral("Не засчитано");
    // Any other status counts as progress: 250 words against a threshold of 500 give "250 из 500
    // слов".
    return groupedRussianNumber(f.words) + QStringLiteral(" из ") + groupedRussianNumber(thresholdWords) + QStringLiteral(" слов");
}

QString ReferralsPaneModel::friendDetailText(const ReferralFriend &f, const std::vector<ReferralFriend> &all)
{
    // The count includes the friend itself, so 2 means one other friend has the same name. The
    // date then tells them apart and takes precedence over the rejection reason; if it cannot be
    // parsed, the code falls through to that reason.
    const auto namesakes = std::count_if(all.begin(), all.end(), [&](const ReferralFriend &other) { return other.name == f.name; });
    if (namesakes >= 2) {
        if (const auto accepted = parseInternetDate(f.acceptedAt))
            return russianLocale().toString(accepted->toLocalTime(), QStringLiteral("d MMM yyyy 'г.', HH:mm"));
    }
    if (f.status == QLatin1String("rejected"))
        return kRejectedDetail;
    return {};
}

QString ReferralsPaneModel::loadingText() const
{
    return m_store.error() ? QStringLiteral("Не удалось загрузить программу приглашений.") : QStringLiteral("Загружаем приглашения…");
}

QString ReferralsPaneModel::errorText() const
{
    if (!m_store.error())
        return {};
    // The store keeps its snapshot through a failed refresh, so the text has to say that the data
    // on screen is the saved one.
    if (hasSnapshot())
        return QStringLiteral("Не удалось обновить. Показаны сохранённые данные. ") + *m_store.error();
    return *m_store.error();
}

bool ReferralsPaneModel::paused() const { return hasSnapshot() && !m_store.snapshot()->enabled; }

bool ReferralsPaneModel::allUsed() const
{
    // With a snapshot, exactly one of allUsed and showsCode is true: 10 used of 10 sets this one,
    // 9 of 10 the other. Without a snapshot both are false.
    return hasSnapshot() && m_store.snapshot()->usedInvites >= m_store.snapshot()->inviteLimit;
}

bool ReferralsPaneModel::showsCode() const
{
    return hasSnapshot() && m_store.snapshot()->usedInvites < m_store.snapshot()->inviteLimit;
}

QString ReferralsPaneModel::code() const { return hasSnapshot() ? m_store.snapshot()->code : QString(); }

QString ReferralsPaneModel::usedText() const
{
    if (!hasSnapshot())
        return {};
    const auto &s = *m_store.snapshot();
    return QString::number(s.usedInvites) + QStringLiteral(" из ") + QString::number(s.inviteLimit);
}

bool ReferralsPaneModel::canShare() const
{
    // shareText dereferences the link on the strength of this check, so the link test must stay
    // part of it.
    return hasSnapshot() && m_store.snapshot()->canInvite && m_store.snapshot()->installUrl.has_value();
}

QString ReferralsPaneModel::shareText() const
{
    return canShare() ? referralShareText(m_store.snapshot()->code, *m_store.snapshot()->installUrl) : QString();
}

QString ReferralsPaneModel::totalRuleTitle() const
{
    if (!hasSnapshot())
        return {};
    const qint64 limit = m_store.snapshot()->inviteLimit;
    return QStringLiteral("Всего ") + groupedRussianNumber(limit) + QLatin1Char(' ') + invitationsNoun(limit);
}

QString ReferralsPaneModel::rulesButtonText() const
{
    return m_showRules ? QStringLiteral("Скрыть правила") : QStringLiteral("Как это работает");
}

QString ReferralsPaneModel::copyText() const
{
    return m_copiedCode ? QStringLiteral("Скопировано") : QStringLiteral("Скопировать код");
}

QString ReferralsPaneModel::copyTooltip() const
{
    return m_copiedCode ? QStringLiteral("Код скопирован") : QStringLiteral("Скопировать код");
}

QString ReferralsPaneModel::inviteCardPath() const
{
    // The name is fixed and does not contain the code. inviteCardRendered is told only success or
    // failure, so the rendered file has to be at this very path by then.
    return QDir(paths::privateTemp()).filePath(QStringLiteral("Vesko — приглашение.png"));
}

void ReferralsPaneModel::setIdentity(const QString &identity)
{
    // The same identity keeps the open rules and the copied label; a different one closes the
    // rules and drops the label and the card.
    if (identity == m_identity)
        return;
    m_identity = identity;
    m_showRules = false;
    m_copiedCode = false;
    m_inviteCard = QUrl();
    Q_EMIT viewStateChanged();
}

void ReferralsPaneModel::startRefresh(bool force)
{
    // Nothing is done when the task ends, because the outcome reaches the pane through the store's
    // changed signal.
    if (m_refresh)
        QCoro::connect(m_refresh(force), this, [] {});
}

void ReferralsPaneModel::shown() { startRefresh(false); }

void ReferralsPaneModel::refresh() { startRefresh(true); }

void ReferralsPaneModel::toggleRules()
{
    m_showRules = !m_showRules;
    Q_EMIT viewStateChanged();
}

void ReferralsPaneModel::copyCode()
{
    if (!hasSnapshot())
        return;
    setClipboardText(code());
    // The clipboard is written on every press, but the label turns only once; it turns back when
    // the identity changes.
    if (!m_copiedCode) {
        m_copiedCode = true;
        Q_EMIT viewStateChanged();
    }
}

void ReferralsPaneModel::copyShareText()
{
    if (canShare())
        setClipboardText(shareText());
}

void ReferralsPaneModel::inviteCardRendered(const QString &forCode, bool ok)
{
    // Rendering may finish after the code has changed; a card for another code is ignored.
    if (forCode != code())
        return;
    const QUrl card = ok ? QUrl::fromLocalFile(inviteCardPath()) : QUrl();
    if (card == m_inviteCard)
        return;
    m_inviteCard = card;
    Q_EMIT viewStateChanged();
}

QUrl ReferralsPaneModel::inviteCardSaveFolder() const
{
    return QUrl::fromLocalFile(paths::dialogFolder(paths::DialogContent::Images));
}

QUrl ReferralsPaneModel::inviteCardSaveURL() const
{
    return QUrl::fromLocalFile(QDir(inviteCardSaveFolder().toLocalFile()).filePath(QStringLiteral("Vesko — приглашение.png")));
}

bool ReferralsPaneModel::saveInviteCard(const QUrl &target)
{
    bool saved = false;
    // Without a card, or with a target that is not a local file, nothing is opened or written and
    // the call ends as a failed save.
    if (m_inviteCard.isValid() && target.isLocalFile() && !target.toLocalFile().isEmpty()) {
        QFile source(m_inviteCard.toLocalFile());
        // The write is attempted only if the card could be opened, so an unreadable card does not
        // replace an existing target with an empty file.
        saved = source.open(QIODevice::ReadOnly) && paths::writeFileAtomically(target.toLocalFile(), source.readAll());
    }
    const QString error = saved ? QString() : QStringLiteral("Не удалось сохранить открытку. Выбери другую папку.");
    // Success clears an earlier message. A repeated failure leaves the same text and sends no
    // signal, so the caller learns of it from the return value.
    if (error != m_inviteCardSaveError) {
        m_inviteCardSaveError = error;
        Q_EMIT viewStateChanged();
    }
    return saved;
}

} // namespace vesko::engagement

#include "moc_referralspanemodel.cpp"
