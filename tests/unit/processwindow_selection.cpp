// SPDX-License-Identifier: MIT
// The table's selection is put back by application after the rows were
// rebuilt or reordered under it.
#include "ProcessWindow/ProcessRow.h"
#include "ProcessWindow/SelectionMemory.h"
#include "support/QtTestApp.h"
#include "workspace/Workspace.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct App {
    int pid;
    const char *path;
};

std::vector<ProcessRow> rowsOf(const std::vector<App> &apps)
{
    std::vector<ProcessRow> rows;
    for (const App &a : apps) {
        QVariantMap app;
        app.insert(NSApplicationProcessIdentifier, a.pid);
        app.insert(NSApplicationPath, QString::fromLatin1(a.path));
        rows.emplace_back(app, nullptr);
    }
    return rows;
}

QList<int> selectedRows(const QItemSelectionModel &selection)
{
    QList<int> out;
    for (const QModelIndex &index : selection.selectedRows())
        out << index.row();
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SelectionMemory, FollowsTheApplicationsNotTheRowNumbers)
{
    ensureQtApplication();
    const std::vector<App> before = {{10, "/a"}, {20, "/b"}, {30, "/c"}, {40, "/d"}};
    const struct Case {
        const char *name;
        std::vector<App> after;
        QList<int> selected; // rows selected afterwards; 20 and 40 were, 40 current
        int current;         // current row afterwards, -1: left as it was
    } cases[] = {
        {"same rows", before, {1, 3}, 3},
        {"reversed", {{40, "/d"}, {30, "/c"}, {20, "/b"}, {10, "/a"}}, {0, 2}, 0},
        {"current one gone", {{30, "/c"}, {20, "/b"}, {10, "/a"}}, {1}, 1},
        {"pid reused by another application", {{20, "/x"}, {40, "/d"}}, {1}, 1},
        {"all gone", {{10, "/a"}, {30, "/c"}}, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItemModel model(int(before.size()), 3);
        QItemSelectionModel selection(&model);
        selection.select(model.index(1, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection.select(model.index(3, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection.setCurrentIndex(model.index(3, 0), QItemSelectionModel::NoUpdate);

        SelectionMemory memory;
        memory.remember(&selection, rowsOf(before));
        ASSERT_TRUE(memory.isRemembered());

        model.setRowCount(int(c.after.size()));
        selection.clearCurrentIndex();
        selection.clearSelection();
        // A row selected by chance in the new table is not kept.
        if (model.rowCount() > 0)
            selection.select(model.index(0, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        memory.restore(&selection, &model, model.columnCount() - 1, rowsOf(c.after));

        EXPECT_EQ(selectedRows(selection), c.selected);
        EXPECT_EQ(selection.currentIndex().row(), c.current);
        memory.forget();
        EXPECT_FALSE(memory.isRemembered());
    }
}

TEST(SelectionMemory, TheFirstRememberedSelectionStandsUntilForgotten)
{
    ensureQtApplication();
    QStandardItemModel model(2, 1);
    QItemSelectionModel selection(&model);
    selection.select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::vector<ProcessRow> rows = rowsOf({{10, "/a"}, {20, "/b"}});

    SelectionMemory memory;
    memory.remember(&selection, rows);
    // A sort right after a rebuild remembers again; the table then already
    // shows the new rows, so what it shows must not replace the memory.
    selection.select(model.index(1, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    memory.remember(&selection, rows);
    memory.restore(&selection, &model, 0, rows);
    EXPECT_EQ(selectedRows(selection), QList<int>{0});
}

} // namespace
