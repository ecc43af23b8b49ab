#pragma once
// @brief The offer of the companion iPhone application: when the sidebar shows its entry,
// the sheet's feature rows, its link and QR label, and the copy button with its one-way
// "copied" state, which starts again for every presentation.
//
//   IPhoneOfferModel offer(copyPlainText, track);
//   offer.present(u"sidebar"_s);   // a fresh sheet: "Скопировать ссылку"
//   offer.copyLink();              // the link on the clipboard, one "cross_device_offer" event
//
// @note Main thread only.

#include <support/listmodel.h>

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko::engagement {

/// The three rows of what the iPhone application adds.
class IPhoneOfferFeaturesModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the iPhone offer owns its rows")
public:
    enum Role {
        SymbolRole = Qt::UserRole + 1, ///< the feature's symbol
        TitleRole,                     ///< its title (also the display role)
        TextRole,                      ///< the sentence under it
    };
    struct Row {
        QString symbol, title, text;
    };
    using ListModel::ListModel;
    static const QList<Row> &rows();

    int count() const override { return int(rows().size()); }
    QHash<int, QByteArray> roleNames() const override;

protected:
    QVariant rowData(int row, int role) const override;
};

class IPhoneOfferModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window owns the iPhone offer")
    Q_PROPERTY(QString link READ link CONSTANT)
    Q_PROPERTY(QString codeLabel READ codeLabel CONSTANT)
    Q_PROPERTY(QString place READ place NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
    Q_PROPERTY(vesko::engagement::IPhoneOfferFeaturesModel *features READ features CONSTANT)
public:
    /// Puts plain text alone on the clipboard, replacing what was there.
    using CopyText = std::function<void(const QString &)>;
    /// Queues an analytics event with its properties.
    using Track = std::function<void(const QString &event, const QVariantMap &properties)>;

    IPhoneOfferModel(CopyText copy, Track track, QObject *parent = nullptr);

    /// The entry is offered only on a definite "never used": absent (unknown) or true hide it.
    static bool entryShown(std::optional<bool> hasUsedIPhone) { return hasUsedIPhone == false; }
    /// The properties of "cross_device_offer" from this application.
    static QVariantMap offerEvent(const QString &place, const QString &action);

    /// The iPhone page link, absolute.
    QString link() const;
    /// "QR-код ссылки" and the link without its scheme.
    QString codeLabel() const;
    QString place() const { return m_place; }
    bool copied() const { return m_copied; }
    QString copyTitle() const;
    IPhoneOfferFeaturesModel *features() const { return m_features; }

    /// A new presentation of the sheet from `place`: nothing copied yet.
    Q_INVOKABLE void present(const QString &place);
    /// Every press: the link on the clipboard, the title turns, one "copied" event.
    Q_INVOKABLE void copyLink();

Q_SIGNALS:
    void changed();

private:
    CopyText m_copy;
    Track m_track;
    IPhoneOfferFeaturesModel *m_features;
    QString m_place = QStringLiteral("sidebar");
    bool m_copied = false;
};

} // namespace vesko::engagement
