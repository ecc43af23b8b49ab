/*
 * Compares the present value of each followed property with a remembered copy and fires the notify
 * signals of those that differ. readChanges() renews the copies before announce() emits anything,
 * so a slot that calls announce() again only asks the running loop for another round, which
 * compares with what was just announced.
 */
#include "propertyannouncer.h"

#include <QObject>

#include <algorithm>

namespace vesko {

PropertyAnnouncer::PropertyAnnouncer(QObject &owner, const QMetaObject &meta)
    : m_owner(owner)
{
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.isConstant() && property.hasNotifySignal())
            m_properties.append(property);
    }
    m_announced = QVariantList(m_properties.size());
}

QList<int> PropertyAnnouncer::readChanges()
{
    QList<int> signalIndexes;
    for (qsizetype i = 0; i < m_properties.size(); ++i) {
        const QMetaProperty &property = m_properties[i];
        QVariant value = property.read(&m_owner);
        QVariant &announced = m_announced[i];
        // The types are compared as well, because QVariant's == converts between numbers: an int 1
        // and a double 1.0 would pass as unchanged.
        if (m_started && announced.metaType() == value.metaType() && announced == value)
            continue;
        announced = std::move(value);
        if (!signalIndexes.contains(property.notifySignalIndex()))
            signalIndexes.append(property.notifySignalIndex());
    }
    m_started = true;
    // Ordered by the signals' own method indexes.
    std::sort(signalIndexes.begin(), signalIndexes.end());
    return signalIndexes;
}

bool PropertyAnnouncer::announce()
{
    if (m_running) {
        m_again = true;
        return false;
    }
    m_running = true;
    bool any = false;
    do {
        m_again = false;
        const QMetaObject *meta = m_owner.metaObject();
        for (int index : readChanges()) {
            any = true;
            meta->method(index).invoke(&m_owner, Qt::DirectConnection);
        }
    } while (m_again);
    m_running = false;
    return any;
}

void PropertyAnnouncer::settle() { readChanges(); }

} // namespace vesko
