// SPDX-License-Identifier: MIT
// The command name, arguments and environment parsed from argument areas
// in the layout the parser expects, and the fall-backs when there is none.

#include "Lib/AGProcess.h"
#include "support/FakeTaskKernel.h"
#include "support/ScopedDataSources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace {

using Env = QMap<QString, QString>;

// Joins the words into one byte string with a zero after each, the layout the tests hand to the
// fake kernel as a process's argument area. area({"ab", "", "c"}) gives "ab", two zeros, "c" and a
// final zero, so an empty word is how a case writes padding. Because every word ends in a zero, an
// unterminated area has to be built by appending to the result.
std::string area(std::initializer_list<std::string_view> words)
{
    std::string s;
    for (std::string_view w : words) {
        s.append(w);
        s.push_back('\0');
    }
    return s;
}

struct Case {
    const char *name;
    std::string area;
    QString command;
    QStringList arguments;
    Env environment;
};

// Each test gets its own fixture and so a new, empty kernel, which lets several tests use pid 100
// without seeing each other's processes.
class AGProcessProcargs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_shared<FakeTaskKernel>();
        // The sources take the kernel, so it has to exist first; the optional puts off their
        // construction until here.
        sources.emplace(kernel);
    }
    void TearDown() override { sources.reset(); }
    std::shared_ptr<FakeTaskKernel> kernel;
    std::optional<ScopedDataSources> sources;
};

TEST_F(AGProcessProcargs, ParsesTheArgumentArea)
{
    const std::string path = "/Applications/Tool.app/Contents/MacOS/Tool";
    // The command is the last path component of the first word that counts, and that word is
    // dropped from the arguments. The first later word holding "=" ends the arguments: with "-v",
    // "NAME=", "A=B=C" the list stops after "-v", and A gets "B=C" because only the first "="
    // splits. If no argument is left, the list holds the command name itself, as for "solo".
    const Case cases[] = {
        {"path, padding, argv, environment",
         area({path, "", "", path, "-psn_0_1", "A=B", "C=D"}),
         "Tool",
         {QString::fromStdString(path), "-psn_0_1"},
         {{"A", "B"}, {"C", "D"}}},
        {"an argument with = before the environment is taken for a variable",
         area({"/bin/t", "/bin/t", "--x=1", "HOME=/h"}),
         "t",
         {"/bin/t"},
         {{"--x", "1"}, {"HOME", "/h"}}},
        {"empty values and values holding =",
         area({"/bin/t", "/bin/t", "-v", "NAME=", "A=B=C"}),
         "t",
         {"/bin/t", "-v"},
         {{"NAME", ""}, {"A", "B=C"}}},
        {"an earlier duplicate wins",
         area({"/bin/t", "/bin/t", "A=1", "A=2"}),
         "t",
         {"/bin/t"},
         {{"A", "1"}}},
        {"only the command word", area({"/usr/bin/solo"}), "solo", {"solo"}, {}},
        {"a word with a control byte before the command is passed over",
         area({"\x01junk", "\x80high", "/bin/real", "/bin/real", "\x80later"}),
         "real",
         {"/bin/real", "\x80later"},
         {}},
        {"the launcher is named after what it launches",
         area({"/System/LaunchCFMApp", "", "/Apps/Foo", "/Apps/Foo", "-x"}),
         "Foo",
         {"/Apps/Foo", "-x"},
         {}},
        {"a launcher with nothing after it keeps its own name",
         area({"/a/LaunchCFMApp", "LaunchCFMApp", "\x02"}),
         "LaunchCFMApp",
         {"\x02"},
         {}},
        {"no printable word: the last word examined",
         area({"\x01one", "\x02two"}),
         "\x02two",
         {"\x02two"},
         {}},
        {"no word at all", std::string(16, '\0'), "", {""}, {}},
        {"empty area", "", "", {""}, {}},
    };
    // A pid of its own for each case, 100 to 110, because a process object keeps what it first
    // read.
    int pid = 100;
    for (const Case &c : cases) {
        // add() hands back the stored process, so the area is set in the kernel and has to be
        // there before the first request below.
        kernel->add(pid).argumentArea = c.area;
        auto p = AGProcess::processForProcessIdentifier(pid++);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->command(), c.command) << c.name;
        EXPECT_EQ(p->arguments(), c.arguments) << c.name;
        EXPECT_EQ(p->environment(), c.environment) << c.name;
    }
}

TEST_F(AGProcessProcargs, AFullBufferWithoutFinalZeroStaysInBounds)
{
    // 4096 bytes and more, the last string unterminated: the parser must
    // end it itself and never read beyond what was delivered.
    std::string big = area({"/bin/big", "/bin/big"}) + std::string(5000, 'x');
    // The two words take 9 bytes each with their zeros, 18 together, so the whole is 5018 bytes,
    // more than the 4096 that are delivered.
    kernel->add(100).argumentArea = big;
    auto p = AGProcess::processForProcessIdentifier(100);
    EXPECT_EQ(p->command(), "big");
    ASSERT_EQ(p->arguments().size(), 2);
    // The remaining 4078 bytes are all "x" and all must arrive: ending the string by overwriting
    // the last delivered byte would give 4077.
    EXPECT_EQ(p->arguments().at(1).size(), 4096 - 18);
}

TEST_F(AGProcessProcargs, RefusedAreaFallsBackToTheShortName)
{
    FakeProcess &p = kernel->add(100, "shortname");
    // With an error set the area cannot be read, and the name from the process record stands in
    // for both the command and the only argument.
    p.argumentError = EACCES;
    auto process = AGProcess::processForProcessIdentifier(100);
    EXPECT_EQ(process->command(), "shortname");
    EXPECT_EQ(process->arguments(), QStringList{"shortname"});
    EXPECT_TRUE(process->environment().isEmpty());
}

TEST_F(AGProcessProcargs, CapturedOnceAndKept)
{
    kernel->add(100).argumentArea = area({"/bin/first"});
    auto p = AGProcess::processForProcessIdentifier(100);
    EXPECT_EQ(p->command(), "first");
    kernel->find(100)->argumentArea = area({"/bin/second"});
    EXPECT_EQ(p->command(), "first");
    // The arguments are asked for only after the area has changed, yet still come from the first
    // one: a single capture serves all three getters.
    EXPECT_EQ(p->arguments(), QStringList{"first"});
    // A process gone before the first request: no area, no record.
    kernel->add(101).argumentArea = area({"/bin/x"});
    auto gone = AGProcess::processForProcessIdentifier(101);
    kernel->remove(101);
    // An empty name instead of "x" shows that obtaining the object reads nothing; the area is
    // fetched at the first request, when the process is already gone.
    EXPECT_EQ(gone->command(), "");
    EXPECT_EQ(gone->arguments(), QStringList{""});
}

} // namespace
