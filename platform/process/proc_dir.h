// SPDX-License-Identifier: MIT
#pragma once

// Walks the numeric entries of a procfs folder ("/proc" for processes,
// "/proc/<pid>/task" for threads) straight from getdents64, without the
// allocations of readdir: the process list and the thread walk run on every
// refresh.

#include <functional>

// Calls `entry` with every entry whose whole name is a positive decimal
// number up to 2147483647, in the kernel's order. Answers 0, or the errno
// of a failed read (entries seen before it have been delivered).
int proc_dir_for_each_number(int dirfd, const std::function<void(int)> &entry);
