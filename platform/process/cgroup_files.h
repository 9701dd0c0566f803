// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The files of a cgroup v2 hierarchy that freezing an application needs.
// A group is named by its folder (the mount point and the group's path);
// tests pass folders of a fixture tree. Calls may run on any thread.

// Where the v2 hierarchy is mounted ("/sys/fs/cgroup" on a unified system,
// ".../unified" on a hybrid one), read from a mounts file; empty when there
// is none.
std::string cgroupUnifiedRoot(const std::string &mountsFile = "/proc/self/mounts");

// The pids of the group and of every group below it, sorted and once each.
std::vector<int32_t> cgroupMembers(const std::string &folder);

// Whether the group has a freezer we may write.
bool cgroupFreezerWritable(const std::string &folder);

// Writes "1" or "0" to the group's freezer; false with errno when it cannot.
bool cgroupSetFrozen(const std::string &folder, bool frozen);
// Whether the group's cpu.max exists and this process may write it (the
// cpu controller is enabled for it and the group is delegated to us).
bool cgroupCpuMaxWritable(const std::string &folder);
// Writes "<quota> <period>" to cpu.max, microseconds; quota 0 writes "max"
// (no limit). False with errno when the write fails.
bool cgroupSetCpuMax(const std::string &folder, long quotaUs, long periodUs);
// The group's cpu.max as it stands ("max 100000"), without the newline;
// empty when it cannot be read.
std::string cgroupReadCpuMax(const std::string &folder);
// Writes `text` (a value read by cgroupReadCpuMax) back to cpu.max.
bool cgroupWriteCpuMax(const std::string &folder, const std::string &text);

// Whether the group's events file says it is frozen.
bool cgroupIsFrozen(const std::string &folder);

// The processor time of every process the group ever held, its ended ones
// included (cpu.stat's usage_usec), in microseconds.
bool cgroupCpuUsageUsec(const std::string &folder, uint64_t *out);
