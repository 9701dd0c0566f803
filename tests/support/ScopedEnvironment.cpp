// SPDX-License-Identifier: MIT
#include "support/ScopedEnvironment.h"

#include <QtGlobal>

// Saves a variable, then changes it until scope end; only the name's pointer is kept, so that
// string must outlive the guard.
ScopedEnvironment::ScopedEnvironment(const char *name, const QByteArray &value)
    : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (had_)
        qputenv(name_, saved_);
    else
        qunsetenv(name_);
}
