// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// Sets one environment variable the product reads (XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR, TMPDIR ...) for as long as it lives; a null value unsets
// it. The destructor puts back what was there before, so guards nest.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *name_;
    QByteArray saved_;
    bool had_;
};
