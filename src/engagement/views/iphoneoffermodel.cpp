/*
 * Supplies the fixed feature rows and the link, label and copy state of the iPhone offer. present
 * records where the sheet was opened and clears the copied state; copyLink then uses that place
 * for its event. Both end their state change with the one shared signal, from which the place, the
 * copied flag and the button title are read again.
 */
#include "iphoneoffermodel.h"

#include <engagement/communitylinks.h>

#include <QUrl>

namespace vesko::engagement {

const QList<IPhoneOfferFeaturesModel::Row> &IPhoneOfferFeaturesModel::rows()
{
    // Static because callers receive a reference to the list.
    static const QList<Row> rows{
        {QStringLiteral("keyboard"), QStringLiteral("Клавиатура Vesko"),
         QStringLiteral("Диктуй в любом приложении на iPhone: в мессенджерах, почте, заметках.")},
        {QStringLiteral("person.2.wave.2"), QStringLiteral("Офлайн-встречи"),
         QStringLiteral("Записывай встречи вживую, без ноутбука, — итоги появятся и на компьютере.")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Всё под рукой"),
         QStringLiteral("Заметки, разговоры и словарь — общие с компьютером.")},
    };
    return rows;
}

QVariant IPhoneOfferFeaturesModel::rowData(int index, int role) const
{
    // The index must lie within rows(); it is not checked here.
    const Row &row = rows()[index];
    switch (role) {
    case SymbolRole:
        return row.symbol;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case TextRole:
        return row.text;
    }
    return {};
}

QHash<int, QByteArray> IPhoneOfferFeaturesModel::roleNames() const
{
    return {{SymbolRole, "symbol"}, {TitleRole, "title"}, {TextRole, "text"}};
}

IPhoneOfferModel::IPhoneOfferModel(CopyText copy, Track track, QObject *parent)
    : QObject(parent)
    , m_copy(std::move(copy))
    , m_track(std::move(track))
    , m_features(new IPhoneOfferFeaturesModel(this))
{
}

QVariantMap IPhoneOfferModel::offerEvent(const QString &place, const QString &action)
{
    return {{QStringLiteral("platform"), QStringLiteral("macos")},
            {QStringLiteral("place"), place},
            {QStringLiteral("action"), action}};
}

QString IPhoneOfferModel::link() const { return iPhonePageURL().toString(QUrl::FullyEncoded); }

QString IPhoneOfferModel::codeLabel() const
{
    const QUrl &url = iPhonePageURL();
    // Only host and path are joined, so a query or fragment would not appear in the label.
    return QStringLiteral("QR-код ссылки ") + url.host() + url.path();
}

QString IPhoneOfferModel::copyTitle() const
{
    return m_copied ? QStringLiteral("Ссылка скопирована") : QStringLiteral("Скопировать ссылку");
}

void IPhoneOfferModel::present(const QString &place)
{
    m_place = place;
    m_copied = false;
    Q_EMIT changed();
}

void IPhoneOfferModel::copyLink()
{
    // Either callback may be empty. The title turns and the event is sent even when there is no
    // clipboard callback, and every further press sends another event.
    if (m_copy)
        m_copy(link());
    m_copied = true;
    Q_EMIT changed();
    if (m_track)
        m_track(QStringLiteral("cross_device_offer"), offerEvent(m_place, QStringLiteral("copied")));
}

} // namespace vesko::engagement

#include "moc_iphoneoffermodel.cpp"
