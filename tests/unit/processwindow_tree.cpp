// SPDX-License-Identifier: MIT
// The process table's second level: an opened row lists its family's
// processes below it, read for opened rows only, and selection, sort and the
// actions' view of the selection keep working across reloads and sorts.
// The rows and families are the test's own; no process is read.
#include "ProcessWindow/DictionarySortable.h"
#include "support/ProcessWindowFixture.h"

#include <QSet>
#include <QSignalSpy>

#include <functional>
#include <map>

namespace {

class ProcessTableTree : public ProcessWindowFixture
{
protected:
    void SetUp() override
    {
        ProcessWindowFixture::SetUp();
        make();
        model = ctrl->tableModel();
        ASSERT_NE(model, nullptr);
        model->setFamilySource([this](int32_t pid) {
            asked.insert(pid);
            std::vector<ProcessFigures> out;
            for (int32_t member : families[pid]) {
                ProcessFigures m;
                m.pid = member;
                m.name = QStringLiteral("p%1").arg(member);
                m.state = 'S';
                out.push_back(m);
            }
            return out;
        });
        setRows({{30, "/c"}, {10, "/a"}, {20, "/b"}});
    }

    void setRows(const std::vector<std::pair<int, const char *>> &apps)
    {
        auto &rows = ctrl->mutableVisibleProcessArray();
        rows.clear();
        for (const auto &[pid, path] : apps) {
            QVariantMap app;
            app.insert(NSApplicationProcessIdentifier, pid);
            app.insert(NSApplicationPath, QString::fromLatin1(path));
            app.insert(NSApplicationName, QString::fromLatin1(path + 1));
            rows.emplace_back(app, nullptr);
        }
        model->reloadStructure();
    }
    // The pid column, line by line; process lines marked with a leading ">".
    QStringList lines() const
    {
        QStringList out;
        const int pidColumn = ctrl->columnIndexForIdentifier(pid_Column_id);
        for (int line = 0; line < model->rowCount(); ++line) {
            const QModelIndex i = model->index(line, pidColumn);
            out << (i.data(ProcessTableModel::ProcessLineRole).toBool() ? QStringLiteral(">")
                                                                        : QString()) +
                       i.data().toString();
        }
        return out;
    }
    int lineOf(const QString &shown) const { return int(lines().indexOf(shown)); }
    void selectLines(const QList<int> &ls)
    {
        QItemSelectionModel *sm = ctrl->processTable()->selectionModel();
        sm->clearSelection();
        for (int l : ls)
            sm->select(model->index(l, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList selectedLines() const
    {
        QStringList out;
        const QStringList all = lines();
        QList<int> rows;
        for (const QModelIndex &i : ctrl->processTable()->selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        for (int r : rows)
            out << all.value(r);
        return out;
    }

    ProcessTableModel *model = nullptr;
    std::map<int32_t, std::vector<int32_t>> families{
        {10, {10, 11, 12}}, {20, {20}}, {30, {30, 31}}};
    QSet<int32_t> asked;
};

TEST_F(ProcessTableTree, OpensAndClosesRowsReadingOnlyOpenedFamilies)
{
    EXPECT_EQ(lines(), (QStringList{"30", "10", "20"}));
    model->reloadValues();
    EXPECT_TRUE(asked.isEmpty()) << "closed rows read no family";
    EXPECT_EQ(model->index(1, 0).data(ProcessTableModel::DisclosureRole).toInt(),
              ProcessTableModel::Closed);

    ASSERT_TRUE(model->toggle(1));
    EXPECT_EQ(lines(), (QStringList{"30", "10", ">10", ">11", ">12", "20"}));
    EXPECT_EQ(asked, QSet<int32_t>{10});
    EXPECT_EQ(model->index(1, 0).data(ProcessTableModel::DisclosureRole).toInt(),
              ProcessTableModel::Opened);
    EXPECT_EQ(model->index(3, 0).data(ProcessTableModel::DisclosureRole).toInt(),
              ProcessTableModel::NoDisclosure)
        << "process lines open nothing";
    EXPECT_FALSE(model->toggle(3));
    EXPECT_EQ(model->rowOfLine(3), -1);
    EXPECT_EQ(model->lineOfRow(2), 5);
    EXPECT_EQ(model->rowOfLine(5), 2);
    EXPECT_EQ(model->applicationRowCount(), 3);

    // Only the opened family is read again.
    asked.clear();
    model->reloadValues();
    EXPECT_EQ(asked, QSet<int32_t>{10});

    ASSERT_TRUE(model->toggle(1));
    EXPECT_EQ(lines(), (QStringList{"30", "10", "20"}));
    asked.clear();
    model->reloadValues();
    EXPECT_TRUE(asked.isEmpty());

    // With child processes left alone by stop there is nothing to open.
    UserDefaults::standardUserDefaults().setBool(false, key_FreezeChildProcesses);
    model->reloadValues();
    EXPECT_EQ(model->index(1, 0).data(ProcessTableModel::DisclosureRole).toInt(),
              ProcessTableModel::NoDisclosure);
    EXPECT_FALSE(model->toggle(1));
    EXPECT_EQ(lines(), (QStringList{"30", "10", "20"}));
}

TEST_F(ProcessTableTree, SelectionAndActionsFollowTheLines)
{
    ASSERT_TRUE(model->toggle(1));
    // An application and one process of another's family.
    selectLines({lineOf("30"), lineOf(">11")});
    EXPECT_EQ(ctrl->getArrayOfApplicationPidSelected(), (QVariantList{30}));
    auto processes = ctrl->selectedProcesses();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].applicationPid, 10);
    EXPECT_EQ(processes[0].member.pid, 11);

    // A process ends and another starts: the lines change one by one and
    // the selected ones stay selected.
    families[10] = {10, 11, 13};
    model->reloadValues();
    EXPECT_EQ(lines(), (QStringList{"30", "10", ">10", ">11", ">13", "20"}));
    EXPECT_EQ(selectedLines(), (QStringList{"30", ">11"}));

    // Rebuilt rows keep their opened families, and actions find each
    // application on its line wherever the opened rows put it.
    setRows({{10, "/a"}, {20, "/b"}, {30, "/c"}});
    EXPECT_EQ(lines(), (QStringList{"10", ">10", ">11", ">13", "20", "30"}));
    selectLines({lineOf("30"), lineOf("20")});
    EXPECT_EQ(ctrl->getArrayOfApplicationPidSelected(), (QVariantList{20, 30}));
    EXPECT_TRUE(ctrl->selectedProcesses().empty());
}

TEST_F(ProcessTableTree, ProcessLinesSortInsideTheirRowAndMoveWithIt)
{
    ASSERT_TRUE(model->toggle(1)); // 10
    ASSERT_TRUE(model->toggle(0)); // 30
    selectLines({lineOf(">12")});
    const struct Case {
        const char *name;
        QStringList expected;
    } cases[] = {
        {"largest pid first", {"30", ">31", ">30", "20", "10", ">12", ">11", ">10"}},
        {"smallest pid first", {"10", ">10", ">11", ">12", "20", "30", ">30", ">31"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), pid_Column_id);
        EXPECT_EQ(lines(), c.expected);
        EXPECT_EQ(selectedLines(), QStringList{">12"}) << "the selection went with its line";
        EXPECT_EQ(ctrl->selectedProcesses().at(0).member.pid, 12);
    }
}

} // namespace

TEST_F(ProcessTableTree, ReloadAnnouncesOnlyTheCellsThatChanged)
{
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reloaded(model, &ProcessTableModel::valuesReloaded);
    model->reloadValues(); // the view learns every cell once
    changed.clear();

    model->reloadValues();
    EXPECT_EQ(changed.count(), 0) << "nothing changed, nothing is drawn again";
    EXPECT_EQ(reloaded.count(), 2) << "every reload is told, changed cells or not";

    // Row 2 gets another name: that one cell, alone.
    auto &rows = ctrl->mutableVisibleProcessArray();
    QVariantMap app = rows[2].application();
    app.insert(NSApplicationName, QStringLiteral("renamed"));
    rows[2] = ProcessRow(app, nullptr);
    model->reloadValues();
    const int nameColumn = ctrl->columnIndexForIdentifier(name_Column_id);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(2, nameColumn));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(2, nameColumn));

    // Lines that come and go leave nothing stale: after a row opens, a
    // change below it is still announced on its new line.
    ASSERT_TRUE(model->toggle(1));
    model->reloadValues();
    changed.clear();
    app.insert(NSApplicationName, QStringLiteral("again"));
    rows[2] = ProcessRow(app, nullptr);
    model->reloadValues();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(model->lineOfRow(2), nameColumn));
}

// Each figure of a process's line redraws exactly the cell it is shown in,
// and a line whose figures stay the same redraws nothing.
TEST_F(ProcessTableTree, AProcessLineAnnouncesExactlyTheCellOfTheFigureThatChanged)
{
    // Sorted by pid: no figure below moves a line.
    ctrl->tableViewMouseDownInHeaderOfTableColumn(ctrl->processTable(), pid_Column_id);
    std::map<int32_t, ProcessFigures> figures;
    for (int32_t pid : {10, 11, 12}) {
        ProcessFigures &m = figures[pid];
        m.pid = pid;
        m.name = QStringLiteral("p%1").arg(pid);
        m.state = 'S';
    }
    model->setFamilySource([&figures](int32_t pid) {
        std::vector<ProcessFigures> out;
        if (pid == 10)
            for (const auto &[member, m] : figures)
                out.push_back(m);
        return out;
    });
    ASSERT_TRUE(model->toggle(lineOf(QStringLiteral("10"))));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->reloadValues(); // the view learns every cell once
    const int line = lineOf(QStringLiteral(">11"));
    ASSERT_GE(line, 0);

    struct Case {
        const char *name;
        std::function<void(ProcessFigures &)> change;
        const QString &column; // "" for no cell at all
    };
    const QString none;
    const Case cases[] = {
        {"nothing changed", [](ProcessFigures &) {}, none},
        {"the share", [](ProcessFigures &m) { m.cpuShare = 0.25; }, cpu_Column_id},
        {"the same share again", [](ProcessFigures &) {}, none},
        {"the memory becomes known",
         [](ProcessFigures &m) {
             m.memoryKnown = true;
             m.memory = 5 * 1024 * 1024;
         },
         memory_Column_id},
        {"more memory", [](ProcessFigures &m) { m.memory = 50 * 1024 * 1024; }, memory_Column_id},
        {"stopped: the stop picture", [](ProcessFigures &m) { m.state = 'T'; },
         stopAndPlay_Column_id},
        {"running again", [](ProcessFigures &m) { m.state = 'S'; }, stopAndPlay_Column_id},
        {"another state, the same look", [](ProcessFigures &m) { m.state = 'R'; }, none},
        {"the name", [](ProcessFigures &m) { m.name = QStringLiteral("renamed"); }, name_Column_id},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        c.change(figures[11]);
        model->reloadValues();
        ASSERT_EQ(lineOf(QStringLiteral(">11")), line);
        if (c.column.isEmpty()) {
            EXPECT_EQ(changed.count(), 0);
            continue;
        }
        const QModelIndex cell = model->index(line, ctrl->columnIndexForIdentifier(c.column));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].toModelIndex(), cell);
        EXPECT_EQ(changed[0][1].toModelIndex(), cell);
    }
}
