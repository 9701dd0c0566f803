// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The delegate of an update check: notes each answer it is told of, in order.
class RecordingUpdateDelegate : public QObject
{
    Q_OBJECT
public:
    struct Result {
        QString version, download, whatsNew;
    };
    QList<Result> results;
public slots:
    void softwareUpdateSentInfoAboutNewAppWithVersion(const QString &version,
                                                      const QString &download,
                                                      const QString &whatsNew)
    {
        results.append({version, download, whatsNew});
    }
};
