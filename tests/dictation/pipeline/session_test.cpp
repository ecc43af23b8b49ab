/*
 * Checks when a dictation's ticket counts as current. begin() hands out a ticket and takes the
 * foreground, and close() ends it. sendToBackground() frees the foreground for the next dictation
 * while the first ticket stays current until releaseBackground().
 */
#include "dictationsession.h"

#include <gtest/gtest.h>

using namespace vesko;
using Phase = PipelineDictationSession::Phase;

TEST(DictationSession, BeginRefusesWhileCurrentWhateverTheRevision)
{
    PipelineDictationSession session;
    const QUuid revision = QUuid::createUuid();
    const auto first = session.begin(revision, Phase::recording);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->accountRevision, revision);
    EXPECT_TRUE(session.isCurrent(*first));

    // A retry while recording: refused, nothing disturbed.
    EXPECT_FALSE(session.begin(QUuid::createUuid(), Phase::processing));
    EXPECT_EQ(session.current, first);
    EXPECT_EQ(session.phase, Phase::recording);

    session.close();
    EXPECT_FALSE(session.isCurrent(*first));
    EXPECT_FALSE(session.phase);

    // The same revision is used again, yet the ticket gets a new id, so the closed dictation
    // cannot become current through its successor.
    const auto second = session.begin(revision, Phase::starting);
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, first->id);
    EXPECT_FALSE(session.isCurrent(*first));
    // Both parts of a ticket must match: the right id with another revision is refused.
    EXPECT_FALSE(session.isCurrent(PipelineDictationSession::Ticket{second->id, QUuid::createUuid()}));
}

TEST(DictationSession, PhaseRawValuesAreExact)
{
    EXPECT_EQ(PipelineDictationSession::phaseFromRaw(u"recording"), Phase::recording);
    // Raw values are compared with case, and an unknown or empty one gives no phase.
    EXPECT_FALSE(PipelineDictationSession::phaseFromRaw(u"Recording"));
    EXPECT_FALSE(PipelineDictationSession::phaseFromRaw(u""));
    EXPECT_EQ(PipelineDictationSession::rawValue(Phase::delivering), QStringLiteral("delivering"));
    EXPECT_FALSE(PipelineDictationSession().isCurrent({QUuid::createUuid(), QUuid::createUuid()}));
}

TEST(DictationSession, ADictationSentToTheBackgroundStaysCurrentUntilReleased)
{
    PipelineDictationSession session;
    const QUuid revision = QUuid::createUuid();
    const auto first = session.begin(revision, Phase::processing);
    ASSERT_TRUE(first);
    session.sendToBackground();
    EXPECT_FALSE(session.current);
    EXPECT_FALSE(session.phase);
    EXPECT_TRUE(session.isCurrent(*first)) << "its pipeline goes on";
    const auto second = session.begin(revision, Phase::starting);
    ASSERT_TRUE(second);
    EXPECT_TRUE(session.isCurrent(*first));
    EXPECT_TRUE(session.isCurrent(*second));
    // The result tells whether the ticket was still in the background, so releasing it a second
    // time gives false and leaves the foreground dictation alone.
    EXPECT_TRUE(session.releaseBackground(*first));
    EXPECT_FALSE(session.isCurrent(*first));
    EXPECT_FALSE(session.releaseBackground(*first));
    EXPECT_TRUE(session.isCurrent(*second));
}
