// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for every program the desktop could hand a URL to: a test
// registers it with QDesktopServices::setUrlHandler for the schemes it
// watches, and the URLs land here instead of being opened.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
