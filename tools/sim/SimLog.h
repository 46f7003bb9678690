// Log lines of the simulator: standard error, only with --verbose.
#pragma once

#include <QString>

namespace tavexsim {

void setLogEnabled(bool enabled);
bool logEnabled();
void logLine(const QString &text);

// Always printed: failures the user must see.
void errorLine(const QString &text);

} // namespace tavexsim
