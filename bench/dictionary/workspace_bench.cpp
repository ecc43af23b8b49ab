// Times the dictionary page's list per keystroke: 500 words and 200 pairs of other words
// (700 entries) filtered by a growing and shrinking search text and sorted by the collator
// (target under 5 ms). Prints min and average in microseconds.

#include "dictionarybench.h"

#include <dictionary/dictionarypagerequests.h>
#include <dictionary/workspace/dictionaryworkspacemodel.h>

#include <cstdio>

using namespace vesko;
using vesko::bench::report;

int main(int argc, char **argv)
{
    bench::DictionaryBench fixture(argc, argv);
    DictionaryManager &manager = fixture.manager();
    fixture.write(bench::generatedEnvelope(fixture.account, 200, QStringLiteral("Правка%1"), 500, QStringLiteral("Термин%1")));
    manager.openAccountStorage(fixture.account);

    DictionaryPageRequests requests;
    dictionary::DictionaryWorkspaceModel page(manager, requests, fixture.clock());
    page.pageShown();
    std::printf("entries: %d\n", page.count());
    const QStringList keystrokes{QStringLiteral("т"), QStringLiteral("те"), QStringLiteral("тер"), QStringLiteral("терм"),
                                 QStringLiteral("термин1"), QStringLiteral("термин"), QStringLiteral("ер"), QString(),
                                 QStringLiteral("ка"), QStringLiteral("2")};
    std::size_t sink = 0;
    int k = 0;
    report("filter and sort per keystroke", 500, [&] {
        requests.setQuery(keystrokes[k++ % keystrokes.size()]);
        sink += std::size_t(page.count());
    });
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
