#include "monitor/RecordingFiles.h"

namespace tavex {

std::array<QString, ProductParameterCount> ProductParameterValues;
std::array<QString, SensorCount> OutputFileNames;

} // namespace tavex
