// SPDX-License-Identifier: MIT
// Task and thread ports over a sample procfs tree: the records, the state
// and policy mapping, garbled and missing files, and the release of every
// port and array.

#include "mach/ProcfsTaskKernel.h"
#include "mach/task.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace {

// Drives the Mach-style calls against a fixed procfs tree, so the expected figures do not depend
// on what the machine is running. Each test gets its own kernel object, opens task ports by pid
// and goes from there to thread ports, info records and regions. The counts of live ports and
// arrays are taken before each test and compared after it, so a test that leaks either one fails
// even if its own checks pass.
const std::string kRoot = MARVANE_FIXTURES_DIR "/proc/task-basic";

class ProcfsTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_shared<ProcfsTaskKernel>(kRoot);
        // Counted once the kernel exists, so anything its construction took is part of the
        // baseline.
        portsBefore = mach_ports_in_use();
        arraysBefore = vm_allocations_in_use();
    }
    void TearDown() override
    {
        // Releases come before the count check, and each must succeed. A test must therefore not
        // release a port it got from open().
        for (task_t t : tasks)
            EXPECT_EQ(mach_port_deallocate(mach_task_self(), t), KERN_SUCCESS);
        EXPECT_EQ(mach_ports_in_use(), portsBefore);
        EXPECT_EQ(vm_allocations_in_use(), arraysBefore);
    }
    // The fixture keeps ownership of the port: it goes into tasks and TearDown releases it.
    task_t open(int pid)
    {
        task_t t = MACH_PORT_NULL;
        EXPECT_EQ(task_for_pid_in(kernel, mach_task_self(), pid, &t), KERN_SUCCESS) << pid;
        tasks.push_back(t);
        return t;
    }
    // Basic info of every thread, releasing the ports and the array.
    std::vector<std::pair<kern_return_t, thread_basic_info>> threads(task_t t)
    {
        thread_act_array_t list = nullptr;
        mach_msg_type_number_t n = 0;
        EXPECT_EQ(task_threads(t, &list, &n), KERN_SUCCESS);
        std::vector<std::pair<kern_return_t, thread_basic_info>> out;
        for (mach_msg_type_number_t i = 0; i < n; ++i) {
            thread_basic_info info{};
            // The count goes in as the room in info and may be changed by the call, so it is set
            // afresh for each thread.
            mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
            // The result code is kept, not checked, so that a caller can expect some threads to
            // fail.
            out.push_back({thread_info(list[i], THREAD_BASIC_INFO, &info, &count), info});
            // Freeing the array frees only the list of names; each port in it needs its own
            // release.
            mach_port_deallocate(mach_task_self(), list[i]);
        }
        EXPECT_EQ(vm_deallocate(mach_task_self(), vm_address_t(uintptr_t(list)),
                                n * sizeof(thread_act_t)),
                  KERN_SUCCESS);
        return out;
    }

    std::shared_ptr<ProcfsTaskKernel> kernel;
    std::vector<task_t> tasks;
    size_t portsBefore = 0, arraysBefore = 0;
};

TEST_F(ProcfsTaskTest, BasicInfoAndTimes)
{
    task_t t = open(4242);
    task_basic_info basic{};
    mach_msg_type_number_t count = TASK_BASIC_INFO_COUNT;
    ASSERT_EQ(task_info(t, TASK_BASIC_INFO, &basic, &count), KERN_SUCCESS);
    // statm counts pages: with 4096-byte pages, 25600 of them make 104857600 bytes.
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(basic.virtual_size, 25600 * page);
    EXPECT_EQ(basic.resident_size, 2560 * page);

    task_thread_times_info times{};
    count = TASK_THREAD_TIMES_INFO_COUNT;
    ASSERT_EQ(task_info(t, TASK_THREAD_TIMES_INFO, &times, &count), KERN_SUCCESS);
    const long hz = sysconf(_SC_CLK_TCK);
    // Clock ticks become whole seconds here: at 100 ticks a second, 250 ticks give 2. The system
    // time is compared down to the microsecond, 50 ticks being 500000.
    EXPECT_EQ(times.user_time.seconds, 250 / hz);
    EXPECT_EQ(times.system_time.seconds * 1000000 + times.system_time.microseconds,
              50 * 1000000 / hz);

    // Too little room is refused, not overrun.
    count = TASK_BASIC_INFO_COUNT - 1;
    EXPECT_NE(task_info(t, TASK_BASIC_INFO, &basic, &count), KERN_SUCCESS);
}

TEST_F(ProcfsTaskTest, ThreadStatesPoliciesAndPriorities)
{
    task_t t = open(4242);
    auto list = threads(t);
    ASSERT_EQ(list.size(), 3u);
    for (auto &[kr, info] : list)
        EXPECT_EQ(kr, KERN_SUCCESS);
    // Sorted by the kernel's order of the task folder; compare as a set.
    std::map<integer_t, integer_t> statePolicy;
    // Keying by state works because the three threads are in three different states. Two in the
    // same state would overwrite each other, and a state nobody reported would read as policy 0.
    for (auto &[kr, info] : list)
        statePolicy[info.run_state] = info.policy;
    EXPECT_EQ(statePolicy[TH_STATE_WAITING], POLICY_TIMESHARE); // S
    EXPECT_EQ(statePolicy[TH_STATE_RUNNING], POLICY_TIMESHARE); // R, nice 5
    EXPECT_EQ(statePolicy[TH_STATE_STOPPED], POLICY_RR);        // T, SCHED_RR
    for (auto &[kr, info] : list) {
        if (info.run_state == TH_STATE_WAITING) {
            EXPECT_EQ(info.user_time.seconds, 200 / sysconf(_SC_CLK_TCK));
        }
    }

    // threads() has already released the ports it listed, so a second list is fetched for the
    // calls that need live ones.
    thread_act_array_t ports = nullptr;
    mach_msg_type_number_t n = 0;
    ASSERT_EQ(task_threads(t, &ports, &n), KERN_SUCCESS);
    for (mach_msg_type_number_t i = 0; i < n; ++i) {
        thread_basic_info info{};
        mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
        // A failed ASSERT in this loop leaves the test before the releases below, so the counts in
        // TearDown will then fail as well.
        ASSERT_EQ(thread_info(ports[i], THREAD_BASIC_INFO, &info, &count), KERN_SUCCESS);
        // The policy decides which scheduling record a thread answers; asking a timeshare thread
        // for the round-robin one must fail.
        if (info.policy == POLICY_TIMESHARE) {
            policy_timeshare_info ts{};
            count = POLICY_TIMESHARE_INFO_COUNT;
            ASSERT_EQ(thread_info(ports[i], THREAD_SCHED_TIMESHARE_INFO, &ts, &count),
                      KERN_SUCCESS);
            // nice 0 -> 19, nice 5 -> 14; higher is more urgent.
            EXPECT_EQ(ts.base_priority, info.run_state == TH_STATE_RUNNING ? 14 : 19);
            EXPECT_EQ(ts.cur_priority, ts.base_priority);
            policy_rr_info rr{};
            count = POLICY_RR_INFO_COUNT;
            EXPECT_NE(thread_info(ports[i], THREAD_SCHED_RR_INFO, &rr, &count), KERN_SUCCESS);
        } else {
            policy_rr_info rr{};
            count = POLICY_RR_INFO_COUNT;
            ASSERT_EQ(thread_info(ports[i], THREAD_SCHED_RR_INFO, &rr, &count), KERN_SUCCESS);
            EXPECT_EQ(rr.base_priority, 50); // 40 + rt_priority 10
        }
        // A thread port is no task port and the other way round.
        task_basic_info basic;
        count = TASK_BASIC_INFO_COUNT;
        EXPECT_NE(task_info(ports[i], TASK_BASIC_INFO, &basic, &count), KERN_SUCCESS);
        mach_port_deallocate(mach_task_self(), ports[i]);
    }
    thread_basic_info info{};
    mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
    EXPECT_NE(thread_info(t, THREAD_BASIC_INFO, &info, &count), KERN_SUCCESS);
    // A wrong size is refused and the array stays held until released right.
    EXPECT_NE(vm_deallocate(mach_task_self(), vm_address_t(uintptr_t(ports)), 1), KERN_SUCCESS);
    EXPECT_EQ(
        vm_deallocate(mach_task_self(), vm_address_t(uintptr_t(ports)), n * sizeof(thread_act_t)),
        KERN_SUCCESS);
}

TEST_F(ProcfsTaskTest, GarbledAndMissingFilesAnswerErrorsNotFigures)
{
    task_t garbled = open(4300);
    task_basic_info basic{};
    mach_msg_type_number_t count = TASK_BASIC_INFO_COUNT;
    EXPECT_EQ(task_info(garbled, TASK_BASIC_INFO, &basic, &count), KERN_FAILURE); // "12x 34"
    // The address is both input and output: the search starts here, and a hit replaces it with the
    // region's start.
    vm_address_t a = 0x70000000;
    vm_size_t size = 0;
    vm_region_basic_info_64 region{};
    count = VM_REGION_BASIC_INFO_COUNT_64;
    EXPECT_EQ(vm_region_64(garbled, &a, &size, VM_REGION_BASIC_INFO, &region, &count, nullptr),
              KERN_INVALID_ADDRESS);
    // Listing still works for this process; the damage shows only when the single thread is asked
    // for its record.
    auto list = threads(garbled);
    ASSERT_EQ(list.size(), 2u);
    int failures = 0;
    for (auto &[kr, info] : list)
        failures += kr != KERN_SUCCESS;
    EXPECT_EQ(failures, 1); // the cut line "4301 (garbled) R 1 2"

    // The zombie has no maps file and no threads' schedstat: errors, no crash.
    task_t zombie = open(4400);
    a = 0x70000000;
    count = VM_REGION_BASIC_INFO_COUNT_64;
    EXPECT_NE(vm_region_64(zombie, &a, &size, VM_REGION_BASIC_INFO, &region, &count, nullptr),
              KERN_SUCCESS);
    list = threads(zombie);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second.run_state, TH_STATE_HALTED);

    // No such process, a folder that is not a process, the null port.
    task_t none = 77;
    EXPECT_NE(task_for_pid_in(kernel, mach_task_self(), 999999, &none), KERN_SUCCESS);
    EXPECT_EQ(none, MACH_PORT_NULL);
    EXPECT_NE(task_for_pid_in(kernel, mach_task_self(), -1, &none), KERN_SUCCESS);
    count = TASK_BASIC_INFO_COUNT;
    EXPECT_NE(task_info(MACH_PORT_NULL, TASK_BASIC_INFO, &basic, &count), KERN_SUCCESS);
}

TEST_F(ProcfsTaskTest, RegionAtOrAboveAnAddress)
{
    task_t t = open(4242);
    struct Case {
        vm_address_t from, start, size;
    } cases[] = {
        {0x70000000, 0x7f0000000000, 0x21000}, // the first region above
        {0x400100, 0x400000, 0x52000},         // the region holding it
        {0, 0x400000, 0x52000},
    };
    // The first region spans 0x400000 to 0x452000. From 0x400100 the answer moves back to its
    // start, while 0x70000000 lies past its end and moves up to the next region.
    for (const Case &c : cases) {
        vm_address_t a = c.from;
        vm_size_t size = 0;
        vm_region_basic_info_64 region{};
        mach_msg_type_number_t count = VM_REGION_BASIC_INFO_COUNT_64;
        ASSERT_EQ(vm_region_64(t, &a, &size, VM_REGION_BASIC_INFO, &region, &count, nullptr),
                  KERN_SUCCESS);
        EXPECT_EQ(a, c.start);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(region.reserved, 0); // Linux has none
    }
    // No region lies at or above this address, so there is nothing to move up to.
    vm_address_t a = 0x7fff00000000;
    vm_size_t size;
    vm_region_basic_info_64 region;
    mach_msg_type_number_t count = VM_REGION_BASIC_INFO_COUNT_64;
    EXPECT_EQ(vm_region_64(t, &a, &size, VM_REGION_BASIC_INFO, &region, &count, nullptr),
              KERN_INVALID_ADDRESS);
}

TEST_F(ProcfsTaskTest, ThreadPortsOutliveTheirTaskPort)
{
    // Thread ports keep working after their task port is gone.
    task_t t = MACH_PORT_NULL;
    // Called directly instead of through open(), because this test releases the port itself and
    // TearDown would then release it a second time and get KERN_INVALID_NAME.
    ASSERT_EQ(task_for_pid_in(kernel, mach_task_self(), 4242, &t), KERN_SUCCESS);
    thread_act_array_t list = nullptr;
    mach_msg_type_number_t n = 0;
    ASSERT_EQ(task_threads(t, &list, &n), KERN_SUCCESS);
    ASSERT_EQ(mach_port_deallocate(mach_task_self(), t), KERN_SUCCESS);
    // The second release must fail, which proves the task port was gone before the threads are
    // read.
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), t), KERN_INVALID_NAME);
    for (mach_msg_type_number_t i = 0; i < n; ++i) {
        thread_basic_info info{};
        mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
        EXPECT_EQ(thread_info(list[i], THREAD_BASIC_INFO, &info, &count), KERN_SUCCESS);
        mach_port_deallocate(mach_task_self(), list[i]);
    }
    // The result is not checked here, but an array left behind would still show in TearDown's
    // count.
    vm_deallocate(mach_task_self(), vm_address_t(uintptr_t(list)), n * sizeof(thread_act_t));
}

} // namespace
