// SPDX-License-Identifier: MIT
#include "ProcessWindowTestControl.h"

#include "NSLog.h"
#include "OrbImprovedTableView.h"
#include "ProcessWindowCtrl.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QWidget>

// Answers a test client's text commands over a local socket with what the process window shows at
// that moment. start opens the server and hands it to a new object that is a child of the
// controller, so both go when the controller does. Each connection passes through serve, which
// cuts the incoming bytes into lines and sends back what answer builds. answer reads the
// controller, its table and the open widgets anew for each command; the only state kept here is
// the reload count, raised through noteReload.
ProcessWindowTestControl *ProcessWindowTestControl::start(ProcessWindowCtrl *controller,
                                                          const QString &path)
{
    auto *server = new QLocalServer;
    // Only this user may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left behind by a process that crashed would make listen fail, so it goes
    // first.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        NSLogString(QStringLiteral("test control: cannot listen on %1: %2")
                        .arg(path, server->errorString()));
        // The server has no parent yet, so nothing else would free it.
        delete server;
        return nullptr;
    }
    return new ProcessWindowTestControl(controller, server);
}

ProcessWindowTestControl::ProcessWindowTestControl(ProcessWindowCtrl *controller,
                                                   QLocalServer *server)
    : QObject(controller), controller_(controller), server_(server)
{
    server_->setParent(this);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is drained until it
        // gives null.
        while (QLocalSocket *s = server_->nextPendingConnection())
            serve(s);
    });
}

void ProcessWindowTestControl::serve(QLocalSocket *socket)
{
    // Frees each socket when its client leaves, instead of keeping it until the server goes.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // Data can arrive in pieces: half a line stays buffered until its newline comes, and
        // several commands that came together are answered in order.
        while (socket->canReadLine()) {
            const QString line = QString::fromUtf8(socket->readLine()).trimmed();
            // Bounded: a test never sends long lines.
            if (line.size() > 200)
                continue;
            socket->write(answer(line).toUtf8());
            // Written after an empty answer too, so the client can tell "nothing to report" from
            // an answer still on its way.
            socket->write(".\n");
        }
        socket->flush();
    });
}

namespace {
// `local` is in the coordinates of `w`. A rectangle at 0,0 of 80 by 24 has its centre at 39,11,
// which is then moved to the screen.
QString centreOf(const QWidget *w, const QRect &local)
{
    const QPoint c = w->mapToGlobal(local.center());
    return QStringLiteral("%1\t%2").arg(c.x()).arg(c.y());
}
} // namespace

QString ProcessWindowTestControl::answer(const QString &command) const
{
    QString out;
    OrbImprovedTableView *table = controller_->processTable;
    if (command == QLatin1String("rows") && table) {
        const int nameColumn = controller_->columnIndexForIdentifier(name_Column_id);
        const auto &rows = controller_->visibleProcessArray();
        for (size_t i = 0; i < rows.size(); ++i) {
            const ProcessRow &r = rows[i];
            QString marker = QStringLiteral("-");
            // Tested before the stopped list, so a row that is both reads cpuBurst.
            if (int(i) == cpuBurstAppAtIndex)
                marker = QStringLiteral("cpuBurst");
            else if (controller_->stoppedProcess().contains(r.processIdentifier()))
                marker = QStringLiteral("stop");
            // visualRect answers in viewport coordinates, which is why the viewport and not the
            // table is handed to centreOf below.
            const QRect cell = table->visualRect(table->model()->index(int(i), nameColumn));
            QString name = r.applicationName();
            // Tabs and newlines separate fields and rows in the answer, so a name must not carry
            // them.
            name.replace(u'\t', u' ').replace(u'\n', u' ');
            out += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                       .arg(i)
                       .arg(r.processIdentifier())
                       .arg(name, marker, centreOf(table->viewport(), cell));
        }
    } else if (command.startsWith(QLatin1String("button ")) && controller_->processWindow) {
        // "button stop" leaves "stop" after the 7 characters of the prefix, and so looks for the
        // object name "stopButton". An unknown name gives an empty answer.
        const QString name = command.mid(7).trimmed() + QStringLiteral("Button");
        if (auto *b = controller_->processWindow->findChild<QPushButton *>(name))
            out += centreOf(b, b->rect()) + u'\n';
    } else if (command == QLatin1String("sheet")) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w == controller_->processWindow || !w->isModal())
                continue;
            for (QPushButton *b : w->findChildren<QPushButton *>()) {
                if (b->isVisible() && b->isDefault()) {
                    out += centreOf(b, b->rect()) + u'\t' + b->text().trimmed() + u'\n';
                    // Leaves only the inner loop: each visible modal window adds at most one line.
                    break;
                }
            }
        }
    } else if (command == QLatin1String("selected")) {
        for (const QVariant &pid : controller_->getArrayOfApplicationPidSelected())
            out += QString::number(pid.toInt()) + u'\n';
    } else if (command == QLatin1String("reloads")) {
        out += QString::number(reloads_) + u'\n';
    }
    return out;
}
