// The announcer of changed properties: each property's own signal, once, only when its value
// differs; shared signals once; a change made from a slot goes round again.
#include "propertyannouncer.h"

#include <QObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

// Covers the kinds of property the announcer meets: one with its own signal, two that share
// countChanged, and a constant one, which has no signal to send. set() stores both values before
// its single announce() call, so a change of both is seen together, and it keeps the answer in
// announced for the tests.
class Page : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY countChanged)
    Q_PROPERTY(QString kind READ kind CONSTANT)
public:
    QString title() const { return m_title; }
    int count() const { return m_count; }
    bool empty() const { return m_count == 0; }
    QString kind() const { return QStringLiteral("page"); }

    void set(QString title, int count)
    {
        m_title = std::move(title);
        m_count = count;
        announced = announcer.announce();
    }

    QString m_title;
    int m_count = 0;
    bool announced = false;
    PropertyAnnouncer announcer{*this, staticMetaObject};

Q_SIGNALS:
    void titleChanged();
    void countChanged();
};

TEST(PropertyAnnouncer, EachValueThatDiffersIsAnnouncedOnceBySignal)
{
    Page page;
    QSignalSpy titles(&page, &Page::titleChanged);
    QSignalSpy counts(&page, &Page::countChanged);
    struct Step {
        const char *what;
        QString title;
        int count;
        int titleSignals, countSignals;
        bool announced;
    };
    // Each step starts from the values of the one before. The first expects both signals although
    // the values equal those of a new Page, because nothing has been announced yet. From 0 to 3
    // both count and empty differ, yet countChanged comes once; from 3 to 4 empty stays false.
    const Step steps[] = {
        {"the first call announces everything", QString(), 0, 1, 1, true},
        {"nothing differs", QString(), 0, 0, 0, false},
        {"the title alone", QStringLiteral("План"), 0, 1, 0, true},
        {"count and emptiness share one signal", QStringLiteral("План"), 3, 0, 1, true},
        {"the count alone, emptiness kept", QStringLiteral("План"), 4, 0, 1, true},
        {"both", QStringLiteral("Итоги"), 0, 1, 1, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        titles.clear();
        counts.clear();
        page.set(step.title, step.count);
        EXPECT_EQ(titles.count(), step.titleSignals);
        EXPECT_EQ(counts.count(), step.countSignals);
        EXPECT_EQ(page.announced, step.announced);
    }
}

TEST(PropertyAnnouncer, SettledValuesAreNotAnnouncedAndChangesFromSlotsGoRoundAgain)
{
    Page page;
    page.m_title = QStringLiteral("Черновик");
    // Takes the current values as known without sending a signal, so the announce() below returns
    // false, unlike the first one of a fresh Page. The title is written directly above because
    // set() would announce it.
    page.announcer.settle();
    QSignalSpy titles(&page, &Page::titleChanged);
    QSignalSpy counts(&page, &Page::countChanged);
    EXPECT_FALSE(page.announcer.announce());
    EXPECT_EQ(titles.count() + counts.count(), 0);

    // A slot of the title's signal changes the count: its signal follows, no nested round.
    int depth = 0, deepest = 0;
    // The slot's set() calls announce() while the outer call is still sending. countChanged then
    // follows once, with 2, and the title is not sent again. The depth would reach 2 only if
    // titleChanged came while this slot was still running; the zero check keeps the slot from
    // setting the count twice.
    QObject::connect(&page, &Page::titleChanged, &page, [&] {
        deepest = std::max(deepest, ++depth);
        if (page.m_count == 0)
            page.set(page.m_title, 2);
        --depth;
    });
    QList<int> seenCounts;
    QObject::connect(&page, &Page::countChanged, &page, [&] { seenCounts << page.count(); });
    page.set(QStringLiteral("Итоги"), 0);
    EXPECT_EQ(titles.count(), 1);
    EXPECT_EQ(seenCounts, QList<int>{2});
    EXPECT_EQ(deepest, 1);
}

} // namespace

#include "propertyannouncer_test.moc"
