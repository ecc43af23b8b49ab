// Times the dictionary rule graph at the size of a large personal dictionary: 2,000 correction
// pairs (some chained, some two-word keys) against a 1,000-word recognised text.
//   expand     resolved() with a cold cache: the expanded correction map of the 2,000 pairs
//   occurring  keysOccurring(): which of the 2,000 keys occur in the text
//   total      both, i.e. what one correction pass asks of the rule graph on a dictionary change
// Prints min and mean over the runs after a warm-up. Target: total under 5 ms.

#include "dictionaryrulegraph.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace vesko;

namespace {

QString syllables(std::mt19937 &rng, int n)
{
    static const char16_t *parts[] = {u"ка", u"ро", u"ми", u"ле", u"ту", u"на", u"зо", u"пе", u"ви", u"да", u"ша", u"ю"};
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::fromUtf16(parts[rng() % 12]);
    return s;
}

template<typename F>
std::pair<double, double> timeIt(int runs, F &&f)
{
    f(); // warm-up
    double best = 1e99, sum = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ms);
        sum += ms;
    }
    return {best, sum / runs};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::mt19937 rng(42);
    CorrectionPairs pairs;
    std::vector<QString> keys;
    while (pairs.size() < 2000) {
        QString key = syllables(rng, 2 + rng() % 2);
        if (rng() % 10 == 0)
            key += u' ' + syllables(rng, 2);
        QString value = syllables(rng, 3).toUpper();
        if (!keys.empty() && rng() % 5 == 0)
            value += u' ' + keys[rng() % keys.size()]; // a chain through another rule
        if (pairs.emplace(key, value).second)
            keys.push_back(key);
    }
    QString text;
    for (int i = 0; i < 1000; ++i) {
        QString word = rng() % 4 == 0 ? keys[rng() % keys.size()] : syllables(rng, 3);
        if (rng() % 8 == 0)
            word += u',';
        if (i)
            text += u' ';
        text += word;
    }

    const int runs = 50;
    std::size_t resolvedSize = 0, occurring = 0;
    const auto expand = timeIt(runs, [&] {
        DictionaryRuleGraph::clearResolvedCache();
        resolvedSize = DictionaryRuleGraph::resolved(pairs).size();
    });
    const auto occur = timeIt(runs, [&] { occurring = DictionaryRuleGraph::keysOccurring(text, pairs).size(); });
    const auto total = timeIt(runs, [&] {
        DictionaryRuleGraph::clearResolvedCache();
        const auto map = DictionaryRuleGraph::resolved(pairs);
        occurring = DictionaryRuleGraph::keysOccurring(text, map).size();
    });
    const auto cached = timeIt(runs, [&] { resolvedSize = DictionaryRuleGraph::resolved(pairs).size(); });

    std::printf("rule graph: %zu pairs, %d-word text (%lld UTF-16 units), %d threads available\n", pairs.size(), 1000,
                static_cast<long long>(text.size()), QThread::idealThreadCount());
    std::printf("  %-10s min %8.3f ms  mean %8.3f ms  (%zu keys expanded)\n", "expand", expand.first, expand.second,
                resolvedSize);
    std::printf("  %-10s min %8.3f ms  mean %8.3f ms  (%zu keys occur)\n", "occurring", occur.first, occur.second,
                occurring);
    std::printf("  %-10s min %8.3f ms  mean %8.3f ms  target < 5 ms\n", "total", total.first, total.second);
    std::printf("  %-10s min %8.3f ms  mean %8.3f ms\n", "cached", cached.first, cached.second);
    return 0;
}
