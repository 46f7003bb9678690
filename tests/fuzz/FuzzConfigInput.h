// One fuzz input through the configuration file readers, with checks that
// what they return survives a write and a second read unchanged.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace tavex {

// Runs the input through ParseConfiguration and the address list reader.
// Returns an empty text when every check held, otherwise what went wrong.
QByteArray FuzzConfigInput(const std::uint8_t *data, std::size_t size);

} // namespace tavex
