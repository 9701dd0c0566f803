// SPDX-License-Identifier: MIT
#pragma once

// The source the platform functions read when no caller names one
// (task_for_pid's kernel, sysctl's process table): the machine's own unless
// another one was put in its place. Readers take a shared_ptr for the length
// of their call, so a replacement never pulls a source from under them.

#include <memory>
#include <mutex>

template <class Source> class DefaultSource
{
public:
    using Machine = std::shared_ptr<Source> (*)();

    explicit constexpr DefaultSource(Machine machine) : machine_(machine) {}
    DefaultSource(const DefaultSource &) = delete;
    DefaultSource &operator=(const DefaultSource &) = delete;

    std::shared_ptr<Source> get() const
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (override_)
                return override_;
        }
        return machine_();
    }

    // Puts `source` in place (nullptr: the machine's own again) and answers
    // the one it replaces, nullptr when that was the machine's, so whoever
    // replaces a source can put the previous one back.
    std::shared_ptr<Source> exchange(std::shared_ptr<Source> source)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        override_.swap(source);
        return source;
    }

private:
    Machine machine_;
    mutable std::mutex mutex_;
    std::shared_ptr<Source> override_;
};
