// Times TextCorrections::apply with a dictionary of 500 correction pairs (some two-word keys)
// over a 300-word recognised Russian text in which about one word in ten is a near miss of a
// dictionary word. The rule index of the dictionary is built once and reused across runs, as
// it is between dictations while the dictionary stays the same; building it is timed apart.
// Prints min and mean over the runs after a warm-up. Target: under 2 ms.

#include "textcorrections.h"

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
    static const char16_t *parts[] = {u"ка", u"ро", u"ми", u"ле", u"ту", u"на", u"зо", u"пе", u"ви", u"да",
                                      u"ша", u"ю",  u"бор", u"стан", u"гри", u"волк"};
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::fromUtf16(parts[rng() % 16]);
    return s;
}

// Everyday words of a dictation, between the dictionary's words.
const char16_t *common[] = {
    u"и", u"в", u"не", u"на", u"я", u"что", u"тот", u"быть", u"с", u"он", u"а", u"весь", u"это", u"как", u"она",
    u"по", u"но", u"они", u"к", u"у", u"ты", u"из", u"мы", u"за", u"вы", u"так", u"же", u"от", u"сказать",
    u"этот", u"который", u"мочь", u"человек", u"о", u"один", u"еще", u"бы", u"такой", u"только", u"себя",
    u"свое", u"какой", u"когда", u"уже", u"для", u"вот", u"кто", u"да", u"говорить", u"год", u"знать", u"мой",
    u"до", u"или", u"если", u"время", u"рука", u"нет", u"самый", u"ни", u"стать", u"большой", u"даже",
    u"другой", u"наш", u"свой", u"ну", u"под", u"где", u"дело", u"есть", u"сам", u"раз", u"чтобы", u"два",
    u"там", u"чем", u"глаз", u"жизнь", u"первый", u"день", u"тута", u"во", u"ничто", u"потом", u"очень",
    u"со", u"хотеть", u"ли", u"при", u"голова", u"надо", u"без", u"видеть", u"идти", u"теперь", u"тоже",
    u"стоять", u"друг", u"дом", u"сейчас", u"можно", u"после", u"слово", u"здесь", u"думать", u"место",
    u"спросить", u"через", u"лицо", u"встреча", u"пятница", u"отчёт", u"проект", u"письмо", u"завтра"};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::mt19937 rng(42);
    CorrectionPairs pairs;
    std::vector<QString> words;
    while (pairs.size() < 500) {
        QString wrong = syllables(rng, 3 + int(rng() % 2));
        if (rng() % 10 == 0)
            wrong += u' ' + syllables(rng, 2);
        QString right = syllables(rng, 3 + int(rng() % 2));
        right[0] = right[0].toUpper();
        pairs[wrong] = right;
        words.push_back(right);
    }
    std::vector<QString> custom;
    for (int i = 0; i < 100; ++i)
        custom.push_back(syllables(rng, 3));
    QString text;
    for (int i = 0; i < 300; ++i) {
        if (!text.isEmpty())
            text += (i % 12 == 0) ? QStringLiteral(". ") : QStringLiteral(" ");
        QString w = (i % 10 == 0) ? words[rng() % words.size()].toLower()
                                  : QString::fromUtf16(common[rng() % (sizeof common / sizeof *common)]);
        if (i % 10 == 0 && w.size() > 3)
            w[1] = u'о'; // a near miss
        text += w;
    }
    text += u'.';

    const int runs = 200;
    QString out = TextCorrections::apply(text, pairs, custom); // warm-up (and the expansion cache)
    double best = 1e99, sum = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        out = TextCorrections::apply(text, pairs, custom);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ms);
        sum += ms;
    }
    double buildBest = 1e99;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const TextCorrections::CorrectionIndex index(pairs, custom);
        buildBest = std::min(buildBest,
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // Dictionary words are capitalised and the text is not, apart from sentence starts.
    auto capitalised = [](const QString &s) {
        int n = 0;
        for (const QString &w : s.split(u' '))
            n += !w.isEmpty() && w[0].isUpper();
        return n;
    };
    const int changed = capitalised(out) - capitalised(text);
    if (argc > 1) std::printf("%s\n---\n%s\n", qPrintable(text.left(400)), qPrintable(out.left(400)));
    std::printf("corrections: 500 pairs, 300 words, %d threads: min %.3f ms, mean %.3f ms (target < 2 ms), "
                "%d dictionary words put in; building the index of a changed dictionary: min %.3f ms\n",
                QThread::idealThreadCount(), best, sum / runs, changed, buildBest);
    return 0;
}
