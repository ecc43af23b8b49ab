#pragma once
// @brief On which device a note or a conversation was dictated, from the source stored with
// it: a symbol and a short name. Compared after lower-casing only. "Mac" reads "Компьютер"
// on Linux.
//
//   NoteDeviceLabel { id: device; source: note.source }   // device.symbol, device.label

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko::controls {

class NoteDeviceLabel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The stored source; null or undefined when the record has none.
    Q_PROPERTY(QVariant source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)

public:
    struct Name {
        QString symbol;
        QString label;
        bool operator==(const Name &) const = default;
    };
    static Name displayName(const std::optional<QString> &source);

    explicit NoteDeviceLabel(QObject *parent = nullptr);
    QVariant source() const { return m_source; }
    void setSource(const QVariant &source);
    QString symbol() const { return m_name.symbol; }
    QString label() const { return m_name.label; }

Q_SIGNALS:
    void changed();

private:
    QVariant m_source;
    Name m_name;
};

} // namespace vesko::controls
