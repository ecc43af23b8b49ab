#pragma once
// @brief ChangeSignals: every change signal of a model's own class ("…Changed" and "changed",
// without arguments), counted by name, for tests that a change announces only what differs.
//
//   ChangeSignals heard(page);
//   page.setQuery(u"план"_s);
//   EXPECT_EQ(heard.names(), (QStringList{u"changed"_s, u"queryChanged"_s}));
//
// expectAnnouncements() walks a table of such changes, one after the other on one model.
#include <QMetaMethod>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vesko::test {

class ChangeSignals {
public:
    explicit ChangeSignals(QObject &model)
    {
        const QMetaObject &meta = *model.metaObject();
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name().endsWith("hanged") && method.parameterCount() == 0)
                m_spies.emplace_back(method.name(), std::make_unique<QSignalSpy>(&model, "2" + method.methodSignature()));
        }
    }
    /// The signals heard, sorted, each with its count unless it came once ("titleChanged×2").
    QStringList names() const
    {
        QStringList names;
        for (const auto &[name, spy] : m_spies) {
            if (spy->count() > 0)
                names << QString::fromLatin1(name) + (spy->count() > 1 ? QStringLiteral("×%1").arg(spy->count()) : QString());
        }
        names.sort();
        return names;
    }
    void clear()
    {
        for (auto &[name, spy] : m_spies)
            spy->clear();
    }

private:
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> m_spies;
};

/// One change of a table: what it is, what makes it, and the signals it announces.
struct AnnouncedChange {
    const char *what;
    std::function<void()> act;
    QStringList heard;
};

/// Makes the changes in turn, each expected to announce exactly its signals (in any order).
inline void expectAnnouncements(QObject &model, const QList<AnnouncedChange> &changes)
{
    for (const AnnouncedChange &change : changes) {
        SCOPED_TRACE(change.what);
        ChangeSignals heard(model);
        change.act();
        QStringList expected = change.heard;
        expected.sort();
        EXPECT_EQ(heard.names(), expected);
    }
}

} // namespace vesko::test
