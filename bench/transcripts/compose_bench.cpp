// Composing a 500-entry history from a page of 520 (some trashed, one latest entry with newer
// alternative texts) and publishing it as a new list. Prints min and mean.

#include "history/composehistory.h"

#include "iso8601.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesko;

int main()
{
    const QDateTime base(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    std::vector<SharedTranscriptSnapshot> page;
    for (int i = 0; i < 520; ++i) {
        SharedTranscriptSnapshot s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Roughly sorted with local disorder, as merged pages arrive.
        s.createdAt = iso8601::formatFractional(base.addSecs(-qint64(i) * 60 + (i % 7) * 45));
        s.language = "ru";
        s.mode = "cloud";
        s.status = "ready";
        s.rawText = s.cleanText = QStringLiteral("Запись номер %1, в которой есть несколько слов текста").arg(i);
        if (i % 26 == 0)
            s.archivedAt = iso8601::formatFractional(base);
        if (i % 10 == 0)
            s.stylizations = std::vector<SharedTranscriptStylization>{{"s", "formal", "Текст", s.createdAt}};
        page.push_back(std::move(s));
    }
    SharedTranscriptSnapshot latest = page[3];
    latest.stylizations = std::vector<SharedTranscriptStylization>{{"n", "formal", "Новый", iso8601::formatFractional(base.addSecs(5))}};

    std::vector<SharedTranscriptSnapshot> published;
    QUuid revision;
    std::vector<double> ms;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer timer;
        timer.start();
        published = composeHistory(page, latest);
        revision = QUuid::createUuid();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("compose and publish %zu entries     min %6.3f ms   mean %6.3f ms   target < 5 ms\n", published.size(),
                *std::min_element(ms.begin(), ms.end()), sum / double(ms.size()));
    return 0;
}
