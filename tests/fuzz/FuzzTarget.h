// A fuzz target: the check of one input as a plain function, which the
// libFuzzer program (LibFuzzerMain.cpp, in the clang build of the fuzz
// targets) and the corpus test built with the normal compiler
// (tst_FuzzCorpus.cpp) both call. Each target's source defines the three
// functions.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace tavex::fuzz {

// Once before the first input. Makes what the target needs (for example
// the application object and the panels). Returns an empty text when the
// target is ready, otherwise why not.
QByteArray SetUpFuzzTarget();

// One input. Returns an empty text when every check held, otherwise what
// went wrong.
QByteArray CheckFuzzInput(const std::uint8_t *data, std::size_t size);

// Releases what SetUpFuzzTarget made.
void TearDownFuzzTarget();

} // namespace tavex::fuzz
