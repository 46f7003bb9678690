// libFuzzer entry points of a fuzz target (FuzzTarget.h). A failed check
// prints what went wrong and aborts: libFuzzer reports that as a crash and
// keeps the input.
#include "tests/fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    const QByteArray failure = tavex::fuzz::SetUpFuzzTarget();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "fuzz target not ready: %s\n", failure.constData());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray failure = tavex::fuzz::CheckFuzzInput(data, size);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", failure.constData());
        std::abort();
    }
    return 0;
}
