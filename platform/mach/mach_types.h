// SPDX-License-Identifier: MIT
#pragma once

// The accounting interface Marvane's statistics are written against: task
// and host ports, status codes and records in the shapes and units the
// statistics classes rely on, computed here from the Linux kernel's procfs.

#include <cstdint>

using kern_return_t = int;
using natural_t = uint32_t;
using integer_t = int32_t;
using mach_port_t = uint32_t;
using task_t = mach_port_t;
using thread_t = mach_port_t;
using host_t = mach_port_t;
using processor_set_name_t = mach_port_t;
using mach_msg_type_number_t = natural_t;
using vm_address_t = uint64_t;
using vm_size_t = uint64_t;

constexpr kern_return_t KERN_SUCCESS = 0;
constexpr kern_return_t KERN_INVALID_ADDRESS = 1;
constexpr kern_return_t KERN_PROTECTION_FAILURE = 2;
constexpr kern_return_t KERN_NO_SPACE = 3;
constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
constexpr kern_return_t KERN_FAILURE = 5;
constexpr kern_return_t KERN_RESOURCE_SHORTAGE = 6;
constexpr kern_return_t KERN_NO_ACCESS = 8;
constexpr kern_return_t KERN_INVALID_NAME = 15;
constexpr kern_return_t KERN_INVALID_TASK = 16;
constexpr kern_return_t KERN_INVALID_RIGHT = 17;
constexpr kern_return_t KERN_INVALID_VALUE = 18;
constexpr kern_return_t KERN_INVALID_HOST = 22;
constexpr kern_return_t KERN_NOT_SUPPORTED = 46;

constexpr mach_port_t MACH_PORT_NULL = 0;

struct time_value_t {
    integer_t seconds;
    integer_t microseconds;
};
