// libFuzzer entry point for the configuration file readers.
#include "tests/fuzz/FuzzConfigInput.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray failure = tavex::FuzzConfigInput(data, size);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", failure.constData());
        std::abort();
    }
    return 0;
}
