#pragma once
// @brief What the version switchers offer for a note's processed versions: the segments
// ("Оригинал" and, with exactly one version, that version), the menu of the compact button
// (numbered when display titles repeat), its current title and the segments' own width.
// Versions come as the note's stylizations, in its order; the absent id is the recognised text.
//
//   VersionChoices.menuOptions(versions)   // QML singleton; versions: [{id, style}]

#include <shared/transcriptsnapshot.h>

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace vesko::controls {

class VersionChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Versions = std::vector<SharedTranscriptStylization>;
    struct Choice {
        std::optional<QString> id;
        QString title;
        bool operator==(const Choice &) const = default;
    };

    static std::vector<Choice> segmentOptions(const Versions &versions);
    static std::vector<Choice> menuOptions(const Versions &versions);
    static QString menuTitle(const Versions &versions, size_t index);
    static QString currentTitle(const Versions &versions, const std::optional<QString> &selection);
    /// The segments' natural width in the 13 px medium font, held to 310.
    static qreal segmentsWidth(const Versions &versions);
    static QString originalTitle() { return QStringLiteral("Оригинал"); }

    // For QML: versions as [{id, style}], choices as [{value, title}] (value null: original).
    Q_INVOKABLE static QVariantList segmentOptions(const QVariantList &versions);
    Q_INVOKABLE static QVariantList menuOptions(const QVariantList &versions);
    Q_INVOKABLE static QString currentTitle(const QVariantList &versions, const QVariant &selection);
    Q_INVOKABLE static qreal segmentsWidth(const QVariantList &versions);

    static Versions fromList(const QVariantList &versions);
    static VersionChoices *create(QQmlEngine *, QJSEngine *);
};

} // namespace vesko::controls
