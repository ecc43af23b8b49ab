#pragma once
// One dictation's key release to text, split from the application's own log lines into the
// capture's tail (the flow keeps recording 0.2 s after the key goes up, on purpose), the
// capture stop, the recognition, the processing around it and the paste.

#include "dictationdesktop.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vesko::e2e::latency {

// Milestones of one dictation in the application's output.
inline const QRegularExpression kTailEnded(QStringLiteral("Capture tail ended"));
inline const QRegularExpression kDetached(QStringLiteral("Capture detached"));
// The upload's line comes once its body is ready and says how long that took (localMs).
inline const QRegularExpression kUploadPrepared(QStringLiteral("upload_prepared .*localMs=(\\d+)"));
inline const QRegularExpression kDecodeStart(QStringLiteral("decode:start"));
inline const QRegularExpression kRecognitionDone(QStringLiteral("upload_response|decode:done"));
inline const QRegularExpression kDeliveryStart(QStringLiteral("Dictation result ready"));

struct Split {
    qint64 total = -1, tail = -1, stop = -1, recognition = -1, processing = -1, paste = -1;
    qint64 allButRecognition() const { return total >= 0 && recognition >= 0 ? total - recognition : -1; }
    qint64 withoutTail() const
    {
        const qint64 rest = allButRecognition();
        return rest >= 0 && tail >= 0 ? rest - tail : -1;
    }
};

inline Split split(AppProcess &app, const DictationDesktop::Dictation &run)
{
    Split s;
    auto at = [&](const QRegularExpression &pattern) -> qint64 {
        const auto line = app.findLine(pattern, run.firstLine);
        return line ? line->atMs : -1;
    };
    const qint64 tailEnded = at(kTailEnded);
    const qint64 detached = at(kDetached);
    qint64 recognising = at(kDecodeStart);
    if (const auto upload = app.findLine(kUploadPrepared, run.firstLine))
        recognising = upload->atMs - kUploadPrepared.match(upload->text).captured(1).toLongLong();
    const qint64 recognised = at(kRecognitionDone);
    const qint64 delivering = at(kDeliveryStart);
    s.total = run.textAt - run.releasedAt;
    if (tailEnded >= 0)
        s.tail = std::max<qint64>(0, tailEnded - run.releasedAt);
    if (detached >= 0 && tailEnded >= 0)
        s.stop = detached - tailEnded;
    if (recognised >= 0 && recognising >= 0)
        s.recognition = recognised - recognising;
    // What the flow and the pipeline do around the recognition: the draft, the text rules,
    // the transcript and the output stage.
    if (detached >= 0 && recognising >= 0 && recognised >= 0 && delivering >= 0)
        s.processing = (recognising - detached) + (delivering - recognised);
    if (delivering >= 0)
        s.paste = run.textAt - delivering;
    return s;
}

inline qint64 median(std::vector<qint64> v)
{
    v.erase(std::remove(v.begin(), v.end(), -1), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline void print(const char *path, const std::vector<Split> &runs)
{
    auto column = [&](auto member) {
        std::vector<qint64> v;
        for (const auto &r : runs)
            v.push_back(member(r));
        return (long long)median(v);
    };
    std::printf("%-6s runs=%zu  release->text %5lld ms | capture tail %4lld + stop %3lld | recognition %5lld | processing %4lld "
                "| paste %4lld\n",
                path, runs.size(), column([](const Split &r) { return r.total; }), column([](const Split &r) { return r.tail; }),
                column([](const Split &r) { return r.stop; }), column([](const Split &r) { return r.recognition; }),
                column([](const Split &r) { return r.processing; }), column([](const Split &r) { return r.paste; }));
    std::printf("       all but recognition %4lld ms with the 0.2 s tail, %4lld ms without it (target < 150)\n",
                column([](const Split &r) { return r.allButRecognition(); }), column([](const Split &r) { return r.withoutTail(); }));
    for (size_t i = 0; i < runs.size(); ++i) {
        const Split &r = runs[i];
        std::printf("       run %zu: total %lld, tail %lld, stop %lld, recognition %lld, processing %lld, paste %lld\n", i + 1,
                    (long long)r.total, (long long)r.tail, (long long)r.stop, (long long)r.recognition, (long long)r.processing,
                    (long long)r.paste);
    }
    std::fflush(stdout);
}

} // namespace vesko::e2e::latency
