// Times what a dictation and an edit cost the dictionary: the effective dictionary for the
// pipeline with 200 pairs and 500 words (target under 1 ms), reopening the account's file and
// committing one edit. Prints min and average in microseconds.

#include "dictionarybench.h"

#include <support/identifiers.h>

#include <QFileInfo>

#include <cstdio>

using namespace vesko;
using vesko::bench::report;

int main(int argc, char **argv)
{
    bench::DictionaryBench fixture(argc, argv);
    DictionaryManager &manager = fixture.manager();
    const QString account = fixture.account;
    DictionaryEnvelope envelope = bench::generatedEnvelope(account, 200, QStringLiteral("Правильно%1"), 500, QStringLiteral("Слово%1"));
    for (int i = 0; i < 100; ++i)
        envelope.pending.push_back(DictionaryOperation{newLowerUuid(), QStringLiteral("set_pair"), QStringLiteral("ошибка%1").arg(i),
                                                       QStringLiteral("Иначе%1").arg(i)});
    const QString file = fixture.write(envelope);
    std::printf("dictionary file: %lld bytes, 200 pairs, 500 words, 100 pending\n", static_cast<long long>(QFileInfo(file).size()));

    manager.openAccountStorage(account);
    std::size_t sink = 0;
    report("snapshot for a dictation", 20000, [&] { sink += manager.snapshot(account, false).correctionPairs.size(); });
    report("resolve file contents", 2000, [&] { sink += envelope.resolved().customWords.size(); });
    report("open account (read + decode)", 200, [&] {
        manager.openAccountStorage(std::nullopt);
        manager.openAccountStorage(account);
    });
    int n = 0;
    report("commit one edit (save + mirror)", 200, [&] {
        manager.commit({DictionaryOperation{newLowerUuid(), QStringLiteral("set_pair"), QStringLiteral("ошибка1"),
                                            QStringLiteral("v%1").arg(++n)}});
    });
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
