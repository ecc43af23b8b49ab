// The focus events of the accessibility bus, as programs send them in any order and number:
// three bytes an event (what, which sender of eight, which object of sixteen), the answers of
// the bus daemon to the pid asks among them. Whatever they say, Vesko's own process never
// has the focus, the objects kept are bounded, and senders that left leave nothing behind.
#include "fuzzentry.h"

#include <text/insertion/atspifocus.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>

namespace vesko::fuzz {

namespace {
constexpr qint32 kOwn = 4242;
}

int atspiEvents(const QByteArray &input)
{
    constexpr qint32 own = kOwn;
    constexpr int senders = 8;
    AtspiFocusTracker tracker;
    tracker.setOwnPid(own);
    std::deque<std::function<void(std::optional<qint32>)>> asked;
    tracker.setPidOf([&asked](const QString &, std::function<void(std::optional<qint32>)> done) { asked.push_back(std::move(done)); });
    const auto senderName = [](int i) { return QStringLiteral(":1.%1").arg(i % senders); };
    const auto pidOf = [](uchar b) { return b == 0 ? std::optional<qint32>() : b == 1 ? std::optional<qint32>(kOwn) : std::optional<qint32>(100 + b); };
    for (qsizetype at = 0; at + 2 < input.size(); at += 3) {
        const auto op = uchar(input.at(at));
        const uchar who = uchar(input.at(at + 1));
        const uchar what = uchar(input.at(at + 2));
        const QString sender = senderName(who);
        const QString path = QStringLiteral("/o/%1").arg(what % 16);
        switch (op % 12) {
        case 0: tracker.note(sender, AtspiFocusTracker::Event::activated); break;
        case 1: tracker.note(sender, AtspiFocusTracker::Event::deactivated); break;
        case 2:
            tracker.gained(sender, path);
            tracker.note(sender, AtspiFocusTracker::Event::focused);
            break;
        case 3:
            tracker.lost(sender, path);
            tracker.note(sender, AtspiFocusTracker::Event::unfocused);
            break;
        case 4: tracker.gained(sender, path); break;
        case 5: tracker.descendantNamed(sender, path, QStringLiteral("/c/%1").arg(what)); break;
        case 6: tracker.forget(sender); break;
        case 7:
            if (const auto pid = pidOf(what))
                tracker.learnPid(sender, *pid);
            break;
        case 8: tracker.dropPid(sender); break;
        case 9:
            if (const auto pid = pidOf(what))
                tracker.found(sender, *pid);
            break;
        default:
            // The daemon answers in order.
            if (!asked.empty()) {
                auto done = std::move(asked.front());
                asked.pop_front();
                done(pidOf(what));
            }
            break;
        }
        if (tracker.focusedPid() == own)
            std::abort();
        if (tracker.focusCandidates(sender).size() > FocusHistory::kKept || tracker.keptSenders() > senders)
            std::abort();
        if (tracker.focusedPid() && !tracker.focusedSender())
            std::abort();
    }
    while (!asked.empty()) {
        auto done = std::move(asked.front());
        asked.pop_front();
        done(std::nullopt);
    }
    for (int i = 0; i < senders; ++i)
        tracker.forget(senderName(i));
    if (tracker.keptSenders() != 0 || tracker.focusedPid() || tracker.focusedSender())
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
