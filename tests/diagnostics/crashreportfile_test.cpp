// The stored crash reports: what of a report leaves the machine, its identifier, and which
// files a pass sends or deletes (the size, age and marker edges, the sending order).
#include <diagnostics/crashreportfile.h>

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtGlobal>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

// No payload becomes JSON null. Parsing runs with exceptions off, so malformed bytes give a
// discarded value, which equals none of the expected objects and fails the comparison instead of
// throwing.
nlohmann::json parsed(const std::optional<QByteArray> &bytes)
{
    return bytes ? nlohmann::json::parse(bytes->toStdString(), nullptr, false) : nlohmann::json();
}

TEST(CrashReportPayloadTest, OnlyTheAllowedMembersLeaveAndFreeTextIsReduced)
{
    // Taken from the function itself, so the table only shows that the hash replaces the format
    // string. The digits are pinned by the SHA-256 test below.
    const std::string hash = CrashReportFile::fingerprint(QStringLiteral("%@ failed for %@")).toStdString();
    struct Case {
        const char *name;
        QByteArray report;
        nlohmann::json expected; // null: no payload
    };
    // In a braced JSON value, a list made only of pairs that start with a string becomes an object
    // and other lists become arrays. Where the expected array or object is empty, it is spelled
    // out with array() or object(), because bare braces would not say which one is meant.
    const std::vector<Case> cases = {
        {"not JSON", "crash!", nullptr},
        {"an array", "[{}]", nullptr},
        {"time span only", R"({"timeStampBegin":"2026-01-01 10:00","timeStampEnd":"2026-01-02","user":"anna"})",
         {{"timeStampBegin", "2026-01-01 10:00"}, {"timeStampEnd", "2026-01-02"}}},
        {"entries that are no objects go", R"({"crashDiagnostics":[1,"x",null]})", {{"crashDiagnostics", nlohmann::json::array()}}},
        {"an entry with neither member stays empty", R"({"hangDiagnostics":[{"extra":1}]})",
         {{"hangDiagnostics", nlohmann::json::array({nlohmann::json::object()})}}},
        {"a list that is no array goes", R"({"hangDiagnostics":{"a":1},"crashDiagnostics":"x"})", nlohmann::json::object()},
        {"the call stack is copied whatever it is", R"({"crashDiagnostics":[{"callStackTree":[1,{"a":"b"}]}]})",
         {{"crashDiagnostics", {{{"callStackTree", {1, {{"a", "b"}}}}}}}}},
        {"metadata keeps its twelve keys and the reason's namespace and code",
         R"({"crashDiagnostics":[{"diagnosticMetaData":{"appVersion":"1.0","signal":11,"hangDuration":"2 s","userName":"anna",)"
         R"("terminationReason":"Namespace SIGNAL, Code 0xb Segmentation fault at /home/anna"}}]})",
         {{"crashDiagnostics",
           {{{"diagnosticMetaData",
              {{"appVersion", "1.0"}, {"signal", 11}, {"hangDuration", "2 s"}, {"terminationReason", "Namespace SIGNAL, Code 0xb"}}}}}}}},
        {"a reason not starting with a namespace, or no text, goes",
         R"({"crashDiagnostics":[{"diagnosticMetaData":{"terminationReason":"SIGSEGV"}},{"diagnosticMetaData":{"terminationReason":5}}]})",
         {{"crashDiagnostics", {{{"diagnosticMetaData", nlohmann::json::object()}}, {{"diagnosticMetaData", nlohmann::json::object()}}}}}},
        {"the exception's format string becomes its fingerprint",
         R"({"crashDiagnostics":[{"diagnosticMetaData":{"objectiveCexceptionReason":{"exceptionType":"NSRange","className":"C",)"
         R"("formatString":"%@ failed for %@","arguments":["anna@example.com"],"composedMessage":"x failed for anna"}}}]})",
         {{"crashDiagnostics",
           {{{"diagnosticMetaData",
              {{"objectiveCexceptionReason", {{"exceptionType", "NSRange"}, {"className", "C"}, {"formatStringHash", hash}}}}}}}}}},
        {"an exception reason that is no object goes",
         R"({"crashDiagnostics":[{"diagnosticMetaData":{"objectiveCexceptionReason":"boom","exceptionCode":3}}]})",
         {{"crashDiagnostics", {{{"diagnosticMetaData", {{"exceptionCode", 3}}}}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto payload = CrashReportFile::sanitizedPayload(c.report);
        // Null and an empty object are different outcomes: text that is no JSON object gives no
        // payload, while an object whose members are all dropped still gives "{}".
        if (c.expected.is_null()) {
            EXPECT_FALSE(payload);
            continue;
        }
        ASSERT_TRUE(payload);
        // Compared as parsed JSON, so key order and spacing do not count here; the exact bytes are
        // checked once after the loop.
        EXPECT_EQ(parsed(payload), c.expected);
    }
    // Compact, keys sorted, "/" as it is.
    EXPECT_EQ(CrashReportFile::sanitizedPayload(R"({"timeStampEnd":"a/b","timeStampBegin":"c"})"),
              std::optional<QByteArray>(R"({"timeStampBegin":"c","timeStampEnd":"a/b"})"));
}

// Each "<name>.json" of the golden folder is a stored report; "<name>.sanitized" holds the exact
// bytes that leave the machine, or "(none)" when nothing does. VESKO_UPDATE_GOLDEN=1 rewrites them.
TEST(CrashReportPayloadTest, GoldenReportsLeaveAsRecorded)
{
    const QDir golden(QStringLiteral(CRASH_REPORT_GOLDEN_DIR));
    const QStringList reports = golden.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Guards against a wrong or empty folder, where the loop would run zero times and the test
    // would pass without checking a report.
    ASSERT_GE(reports.size(), 5);
    // Unset reads as 0, so an ordinary run only compares.
    const bool update = qEnvironmentVariableIntValue("VESKO_UPDATE_GOLDEN") == 1;
    for (const QString &name : reports) {
        SCOPED_TRACE(name.toStdString());
        const auto payload = CrashReportFile::sanitizedPayload(TestEnvironment::readFile(golden.filePath(name)));
        // The final newline belongs to the recorded file, not to the payload. A report reduced to
        // nothing is recorded as "{}", one without a payload as "(none)".
        const QByteArray actual = payload ? *payload + '\n' : QByteArray("(none)\n");
        // Five characters are the length of ".json": "crash_full.json" becomes
        // "crash_full.sanitized".
        const QString expectedPath = golden.filePath(name.chopped(5) + QStringLiteral(".sanitized"));
        if (update)
            TestEnvironment::writeFile(expectedPath, actual);
        // In an update run this reads back what was just written, so it only shows that the write
        // worked. Changed golden files have to be read by a person.
        EXPECT_EQ(actual.toStdString(), TestEnvironment::readFile(expectedPath).toStdString());
    }
}

TEST(CrashReportPayloadTest, TerminationReasonsKeepTheirLeadingNamespaceAndCode)
{
    // Each pair is a reason and what remains of it; nullopt means the whole reason is dropped. A
    // namespace without a code after it stands alone, but a lower-case namespace name, a
    // lower-case keyword or a leading space leaves nothing at all.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("Namespace SIGNAL, Code 0xb"), QStringLiteral("Namespace SIGNAL, Code 0xb")},
        {QStringLiteral("Namespace SIGNAL, Code 11 Segmentation fault"), QStringLiteral("Namespace SIGNAL, Code 11")},
        {QStringLiteral("Namespace SPRINGBOARD_X, reason"), QStringLiteral("Namespace SPRINGBOARD_X")},
        {QStringLiteral("Namespace signal, Code 1"), std::nullopt},
        {QStringLiteral(" Namespace SIGNAL"), std::nullopt},
        {QStringLiteral("namespace SIGNAL"), std::nullopt},
    };
    for (const auto &[reason, expected] : cases) {
        const nlohmann::json value = reason.toStdString();
        EXPECT_EQ(CrashReportFile::normalizedTerminationReason(&value), expected) << reason.toStdString();
    }
    // The function takes a pointer so that a missing member can be passed as null; it gives no
    // reason, as a malformed one does.
    EXPECT_FALSE(CrashReportFile::normalizedTerminationReason(nullptr));
}

TEST(CrashReportPayloadTest, FingerprintsAndIdentifiersComeFromSha256)
{
    // The first twelve hex digits of the SHA-256 of "abc", which begins ba7816bf 8f01cfea 414140de
    // 5dae2223.
    EXPECT_EQ(CrashReportFile::fingerprint(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01"));
    const QUuid id = CrashReportFile::reportID("abc");
    // The first sixteen digest bytes with the UUID version and variant bits set: byte 6 goes from
    // cf to 4f (version 4), byte 8 from 41 to 81 (variant). The other bytes stay as they are.
    EXPECT_EQ(id.toString(QUuid::WithoutBraces), QStringLiteral("ba7816bf-8f01-4fea-8141-40de5dae2223"));
    // The identifier depends on the bytes alone, so a report sent again in a later pass carries
    // the same one.
    EXPECT_EQ(CrashReportFile::reportID("abc"), id);
    EXPECT_NE(CrashReportFile::reportID("abd"), id);
    for (const QByteArray &bytes : {QByteArray("{}"), QByteArray("x"), QByteArray(1000, 'z')}) {
        const QString text = CrashReportFile::reportID(bytes).toString(QUuid::WithoutBraces);
        // Position 14 of the text holds the version digit and position 19 the variant digit,
        // counting the hyphens.
        EXPECT_EQ(text[14], u'4') << text.toStdString();
        EXPECT_TRUE(QStringLiteral("89ab").contains(text[19])) << text.toStdString();
    }
}

class CrashReportFolderTest : public IsolatedTest {
protected:
    // Passed to the functions under test in place of the real time, so that ages can be exact to
    // the second.
    const QDateTime now = QDateTime(QDate(2026, 1, 31), QTime(12, 0), Qt::UTC);
    const QString folder = env.dataHome() + QStringLiteral("/reports");

    // Stores a file of the given size and age; a negative age puts its time after now. The content
    // is just repeated braces and no valid JSON, so a file is chosen by its name, size, time and
    // marker. A failed assertion here leaves only this helper, not the calling test.
    void file(const QString &name, qint64 size, qint64 ageSeconds)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, '{'));
        // Written out before the time is set, because data still buffered would reach the file on
        // closing and move its modification time to the present.
        f.flush();
        ASSERT_TRUE(f.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }
    // Expects paths that begin with the folder and cuts it off together with the slash.
    QStringList names(const QStringList &paths) const
    {
        QStringList out;
        for (const QString &p : paths)
            out << p.mid(folder.size() + 1);
        return out;
    }
};

TEST_F(CrashReportFolderTest, CandidatesAndExpiredFilesAtTheirEdges)
{
    constexpr qint64 month = CrashReportFile::maximumAgeSeconds;
    file(QStringLiteral("diagnostic_a.json"), CrashReportFile::maximumReportBytes, 10);
    // One byte too large to send, yet too young to delete, so it appears in neither list.
    file(QStringLiteral("diagnostic_big.json"), CrashReportFile::maximumReportBytes + 1, 10);
    // Exactly at the age limit a report is no longer sent and not yet deleted; one second more, as
    // in the next file, makes it expired.
    file(QStringLiteral("diagnostic_month.json"), 10, month);
    file(QStringLiteral("diagnostic_old.json"), 10, month + 1);
    // The marker beside it keeps it from being sent again, and both are too young to go.
    file(QStringLiteral("diagnostic_sent.json"), 10, 5);
    file(QStringLiteral("diagnostic_sent.json.uploaded"), 0, 5);
    file(QStringLiteral("diagnostic_old.json.uploaded"), 0, month + 100);
    // Metric files are never candidates, but they expire like diagnostics.
    file(QStringLiteral("metrics_1_0_x.json"), 10, month + 1);
    file(QStringLiteral("metrics_2_0_x.json"), 10, 1);
    // Neither this file nor ".pending" is deleted, however old it is: expiry covers only the
    // report names and their markers.
    file(QStringLiteral("notes.txt"), 10, month * 2);
    file(QStringLiteral(".pending"), 0, month * 2);
    file(QStringLiteral("diagnostic_future.json"), 10, -100);
    file(QStringLiteral("diagnostic_h.json"), 10, 20);
    // Stored after "h" with the same time, so the order of creation cannot pass for the order by
    // name.
    file(QStringLiteral("diagnostic_g.json"), 10, 20);
    file(QStringLiteral("diagnostic_report.txt"), 10, 20);
    // A symbolic link is not sent, although its target is.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/diagnostic_a.json"), folder + QStringLiteral("/diagnostic_link.json")));

    // Oldest first, equal times by name; a time after now still counts.
    EXPECT_EQ(names(CrashReportFile::uploadCandidates(folder, now)),
              (QStringList{QStringLiteral("diagnostic_g.json"), QStringLiteral("diagnostic_h.json"), QStringLiteral("diagnostic_a.json"),
                           QStringLiteral("diagnostic_future.json")}));
    // Compared as a set, since the order of deletion is left open.
    const QStringList expired = names(CrashReportFile::expiredFiles(folder, now));
    EXPECT_EQ(QSet<QString>(expired.begin(), expired.end()),
              (QSet<QString>{QStringLiteral("diagnostic_old.json"), QStringLiteral("diagnostic_old.json.uploaded"),
                             QStringLiteral("metrics_1_0_x.json")}));
    EXPECT_TRUE(CrashReportFile::uploadCandidates(folder + QStringLiteral("/missing"), now).isEmpty());
}

} // namespace
