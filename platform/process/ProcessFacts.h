// SPDX-License-Identifier: MIT
#pragma once

// Process facts: everything Marvane learns from the kernel about a process
// goes through this folder. It parses the per-process files of a /proc tree
// (stat, status, cgroup, the threads' children lists), reads them through
// one bounded reader from a root that tests point at a fixture tree, finds
// the cgroup v2 hierarchy and drives its freezer, and opens and signals
// pidfds with the start-time check that keeps a reused pid from being
// reached. Nothing above platform/ reads /proc, cgroups or pidfds itself;
// this library uses only the C++ and POSIX libraries, no Qt.

#include "process/ProcRoot.h"
#include "process/StatFile.h"
#include "process/cgroup_files.h"
#include "process/pidfd.h"
#include "process/process_parse.h"
