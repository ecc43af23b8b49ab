#pragma once
// @brief PropertyAnnouncer: each property's own notify signal, emitted when its value changed.
//
// A page model whose values derive from a few sources (the engine's records, its own view
// state) cannot tell cheaply which of its values a change touched. After any change it calls
// announce(): the announcer reads every property the model's class declares and emits the
// notify signal of each one whose value differs from the value it last announced, once, in
// declaration order, so a view redraws only what changed. Properties that share a notify
// signal share its emission.
//
//   class DetailModel : public QObject {
//       Q_OBJECT
//       Q_PROPERTY(QString title READ title NOTIFY titleChanged)
//       ...
//       PropertyAnnouncer m_announcer{*this, staticMetaObject};
//   };
//   void DetailModel::setRecord(Record record)
//   {
//       m_record = std::move(record);
//       m_announcer.announce(); // titleChanged, if the title differs
//   }
//
// @note Constant properties and those without a notify signal are not read, nor are the
// properties of the class's bases. A getter must not change the model. A call made while an
// announcement runs (a slot of one of its signals changed the state again) makes that
// announcement go round once more instead of nesting.

#include <QList>
#include <QMetaProperty>
#include <QVariant>

class QObject;

namespace vesko {

class PropertyAnnouncer {
public:
    /// Follows the properties `meta` declares: the class of `owner` (or one of its bases).
    PropertyAnnouncer(QObject &owner, const QMetaObject &meta);

    /// Emits the notify signal of each property whose value changed; true when one did. The
    /// first call has nothing to compare with: it announces every property.
    bool announce();
    /// Takes the current values as announced, without a signal.
    void settle();

private:
    /// Reads the properties; the indexes of the notify signals of those that changed.
    QList<int> readChanges();

    QObject &m_owner;
    QList<QMetaProperty> m_properties;
    QVariantList m_announced;
    bool m_started = false;
    bool m_running = false;
    bool m_again = false;
};

} // namespace vesko
