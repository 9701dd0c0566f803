// SPDX-License-Identifier: MIT
// What the end-to-end tests need to see of a running Marvane that users
// never ask for: where rows and buttons are on screen, what each row's
// image is, the default button of a modal panel, how often the table was
// reloaded. Built only in the test tree and loaded into Marvane with
// LD_PRELOAD; it finds everything through Qt's own introspection (object
// names, findChild, visualRect), so the application knows nothing of it.
//
// Protocol on the local socket named by MARVANE_PROBE_SOCKET: one command a
// line, answered by lines and a final line ".".
//   rows           -> "<row>\t<pid>\t<name>\t<image>\t<x>\t<y>" per table row;
//                     image is cpuBurst, stop or -, x/y the screen centre of
//                     the row's name cell
//   button <name>  -> "<x>\t<y>", centre of the stop, play, kill or update button
//   sheet          -> "<x>\t<y>\t<text>" of the default button of the modal
//                     window in front; nothing when none is shown
//   selected       -> the selected rows' pids, one a line
//   disclosure <pid> -> "<x>\t<y>\t<state>" centre of the disclosure of the
//                     application row of that pid (state 1 closed, 2 opened);
//                     nothing when the row has none
//   reloads        -> how often the table has been reloaded (nothing until
//                     the table exists)
//   window         -> "<shown>\t<x>\t<y>\t<w>\t<h>\t<sliding>" of the
//                     process window (shown and sliding as 0 or 1)
//   corner         -> "<shown>\t<x>\t<y>\t<w>\t<h>" of the corner image
//   widget <name>  -> "<x>\t<y>" centre of the visible widget of that name
//                     in any window, pop-ups included
//   timers         -> "<name>\t<interval ms>" per running refresh timer
//   action <name>  -> "<x>\t<y>\t<enabled>" centre of the menu item of that
//                     name in a menu on screen (enabled as 0 or 1)
//   state <name>   -> "<visible>\t<enabled>\t<checked>\t<text>\t<focused>\t<active>"
//                     of the first widget of that name, shown or not (checked:
//                     1 for a ticked box or chosen cell, else 0; text: a
//                     button's, a field's or a label's; focused: 1 once its
//                     window is the active one and it has the keyboard focus;
//                     active: 1 once its window is the active one)
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdlib>

namespace {
QByteArray &socketPath()
{
    static QByteArray path;
    return path;
}

// Runs as the library is loaded, before Marvane's main: every child Marvane
// starts (the watchdog first of all) must start without the probe.
__attribute__((constructor)) void forgetPreload()
{
    if (const char *p = getenv("MARVANE_PROBE_SOCKET"))
        socketPath() = p;
    unsetenv("LD_PRELOAD");
    unsetenv("MARVANE_PROBE_SOCKET");
}

QString centreOf(const QWidget *w, const QRect &local)
{
    const QPoint c = w->mapToGlobal(local.center());
    return QStringLiteral("%1\t%2").arg(c.x()).arg(c.y());
}

QString frameOf(const QWidget *w)
{
    const QRect g = w->geometry();
    return QStringLiteral("%1\t%2\t%3\t%4\t%5")
        .arg(int(w->isVisible()))
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

QImage rendering(const QIcon &icon)
{
    return icon.isNull() ? QImage() : icon.pixmap(QSize(16, 16), 1.0).toImage();
}

class Probe : public QObject
{
public:
    explicit Probe(QLocalServer *server) : QObject(qApp), server_(server)
    {
        server_->setParent(this);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *s = server_->nextPendingConnection())
                serve(s);
        });
        // The table appears once the window description is loaded.
        auto *look = new QTimer(this);
        look->setInterval(20);
        connect(look, &QTimer::timeout, this, [this, look] {
            if (findTable()) {
                look->stop();
                look->deleteLater();
            }
        });
        look->start();
        const QString resources =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/");
        stopImage_ = rendering(QIcon(resources + QStringLiteral("stop.svg")));
        cpuBurstImage_ = rendering(QIcon(resources + QStringLiteral("cpuBurst.svg")));
    }

private:
    QTableView *findTable()
    {
        if (table_)
            return table_;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *t = w->findChild<QTableView *>(QStringLiteral("processTable"))) {
                if (!t->model())
                    continue;
                table_ = t;
                window_ = w;
                connect(t->model(), &QAbstractItemModel::modelReset, this, [this] { ++reloads_; });
                connect(t->model(), &QAbstractItemModel::dataChanged, this, [this] { ++reloads_; });
                return t;
            }
        }
        return nullptr;
    }

    // The model's column of a column identifier: the description's order,
    // without the status column the window drops.
    int column(const QString &identifier) const
    {
        QStringList ids = table_->property("columnIdentifiers").toStringList();
        ids.removeAll(QStringLiteral("status"));
        return int(ids.indexOf(identifier));
    }

    void serve(QLocalSocket *socket)
    {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                if (line.size() > 200)
                    continue;
                socket->write(answer(line).toUtf8());
                socket->write(".\n");
            }
            socket->flush();
        });
    }

    QString answer(const QString &command)
    {
        QString out;
        QTableView *table = findTable();
        if (!table)
            return out;
        QAbstractItemModel *model = table->model();
        const int pidColumn = column(QStringLiteral("pid"));
        if (command == QLatin1String("rows")) {
            const int nameColumn = column(QStringLiteral("name"));
            const int imageColumn = column(QStringLiteral("playStopButton"));
            for (int row = 0; row < model->rowCount(); ++row) {
                const QImage image = rendering(
                    model->index(row, imageColumn).data(Qt::DecorationRole).value<QIcon>());
                QString marker = QStringLiteral("-");
                if (!image.isNull() && image == cpuBurstImage_)
                    marker = QStringLiteral("cpuBurst");
                else if (!image.isNull() && image == stopImage_)
                    marker = QStringLiteral("stop");
                else if (!image.isNull())
                    marker = QStringLiteral("unknown");
                QString name = model->index(row, nameColumn).data().toString();
                name.replace(u'\t', u' ').replace(u'\n', u' ');
                const QRect cell = table->visualRect(model->index(row, nameColumn));
                out += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                           .arg(row)
                           .arg(model->index(row, pidColumn).data().toString(), name, marker,
                                centreOf(table->viewport(), cell));
            }
        } else if (command.startsWith(QLatin1String("button ")) && window_) {
            const QString name = command.mid(7).trimmed() + QStringLiteral("Button");
            if (auto *b = window_->findChild<QPushButton *>(name))
                out += centreOf(b, b->rect()) + u'\n';
        } else if (command == QLatin1String("sheet")) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || w == window_ || !w->isModal())
                    continue;
                for (QPushButton *b : w->findChildren<QPushButton *>()) {
                    if (b->isVisible() && b->isDefault()) {
                        out += centreOf(b, b->rect()) + u'\t' + b->text().trimmed() + u'\n';
                        break;
                    }
                }
            }
        } else if (command.startsWith(QLatin1String("disclosure "))) {
            const QString pid = command.mid(11).trimmed();
            constexpr int kDisclosureRole = Qt::UserRole + 1;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex first = model->index(row, 0);
                const int state = first.data(kDisclosureRole).toInt();
                if (state == 0 || model->index(row, pidColumn).data().toString() != pid)
                    continue;
                // The arrow sits at the cell's left edge, 12 pixels wide.
                const QRect cell = table->visualRect(first);
                out += centreOf(table->viewport(),
                                QRect(cell.left() + 1, cell.top(), 12, cell.height())) +
                       QStringLiteral("\t%1\n").arg(state);
                break;
            }
        } else if (command == QLatin1String("selected")) {
            QList<int> rows;
            for (const QModelIndex &index : table->selectionModel()->selectedRows())
                rows.append(index.row());
            std::sort(rows.begin(), rows.end());
            for (int row : rows)
                out += model->index(row, pidColumn).data().toString() + u'\n';
        } else if (command == QLatin1String("reloads")) {
            out += QString::number(reloads_) + u'\n';
        } else if (command == QLatin1String("window") && window_) {
            out += frameOf(window_) +
                   QStringLiteral("\t%1\n").arg(int(window_->property("sliding").toBool()));
        } else if (command == QLatin1String("corner")) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("MarvyCornerWindow"))
                    out += frameOf(w) + u'\n';
        } else if (command.startsWith(QLatin1String("widget "))) {
            const QString name = command.mid(7).trimmed();
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                if (w->objectName() == name)
                    out += centreOf(w, w->rect()) + u'\n';
                for (QWidget *c : w->findChildren<QWidget *>(name))
                    if (c->isVisible())
                        out += centreOf(c, c->rect()) + u'\n';
            }
        } else if (command.startsWith(QLatin1String("action "))) {
            const QString name = command.mid(7).trimmed();
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *menu = qobject_cast<QMenu *>(w);
                if (!menu || !menu->isVisible())
                    continue;
                for (QAction *a : menu->actions())
                    if (a->objectName() == name)
                        out += centreOf(menu, menu->actionGeometry(a)) +
                               QStringLiteral("\t%1\n").arg(int(a->isEnabled()));
            }
        } else if (command.startsWith(QLatin1String("state "))) {
            const QString name = command.mid(6).trimmed();
            for (QWidget *w : QApplication::topLevelWidgets()) {
                QWidget *c = w->objectName() == name ? w : w->findChild<QWidget *>(name);
                if (!c)
                    continue;
                QString text;
                bool checked = false;
                if (auto *b = qobject_cast<QAbstractButton *>(c)) {
                    text = b->text();
                    checked = b->isChecked();
                } else if (auto *e = qobject_cast<QLineEdit *>(c)) {
                    text = e->text();
                } else if (auto *l = qobject_cast<QLabel *>(c)) {
                    text = l->text();
                } else if (auto *list = qobject_cast<QTreeWidget *>(c)) {
                    // A list's lines, its columns joined by " / ".
                    QStringList lines;
                    for (int i = 0; i < list->topLevelItemCount(); ++i) {
                        QStringList cells;
                        for (int k = 0; k < list->columnCount(); ++k)
                            cells << list->topLevelItem(i)->text(k);
                        lines << cells.join(QStringLiteral(" / "));
                    }
                    text = lines.join(QStringLiteral(" | "));
                }
                text.replace(u'\t', u' ').replace(u'\n', u' ');
                out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                           .arg(int(c->isVisible()))
                           .arg(int(c->isEnabled()))
                           .arg(int(checked))
                           .arg(text)
                           .arg(int(c->isActiveWindow() && c->hasFocus()))
                           .arg(int(c->isActiveWindow()));
                break;
            }
        } else if (command == QLatin1String("timers")) {
            if (QObject *controller = model->parent())
                for (QTimer *t :
                     controller->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
                    if (t->isActive() && t->objectName().startsWith(QLatin1String("update")))
                        out += QStringLiteral("%1\t%2\n").arg(t->objectName()).arg(t->interval());
        }
        return out;
    }

    QLocalServer *server_;
    QPointer<QTableView> table_;
    QPointer<QWidget> window_;
    QImage stopImage_, cpuBurstImage_;
    quint64 reloads_ = 0;
};

void listen()
{
    // Only a widget application: a command-line client that happens to load
    // the library stays untouched.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || socketPath().isEmpty())
        return;
    auto *server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromLocal8Bit(socketPath());
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning("marvane probe: cannot listen on %s", qPrintable(path));
        delete server;
        return;
    }
    new Probe(server);
}

void startProbe()
{
    // Once the main loop runs, when the application object is complete.
    if (!socketPath().isEmpty())
        QTimer::singleShot(0, QCoreApplication::instance(), &listen);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
