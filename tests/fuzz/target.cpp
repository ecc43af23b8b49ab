// One fuzz program: VESKO_FUZZ_ENTRY names its entry in fuzzentry.h.
#include "fuzzentry.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vesko::fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // No copy: a read past the input's end stays visible to the address sanitizer.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    return vesko::fuzz::VESKO_FUZZ_ENTRY(input);
}
