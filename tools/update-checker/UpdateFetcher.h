// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

class QNetworkReply;

// Reads one property-list dictionary from an http or https address. Any
// other scheme, a redirect elsewhere or beyond kMaxRedirects, an answer
// other than 2xx, a TLS error, a body over kMaxBodyBytes and a document that
// is no dictionary all end as "nothing read". finished() comes exactly once,
// always from the event loop, never from inside start().
class UpdateFetcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;
    // A description document is a few hundred bytes: a mebibyte is far
    // beyond any honest one and small enough to hold.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    explicit UpdateFetcher(QObject *parent = nullptr);

    void start(const QString &address);
    // Drops the transfer; finished() is not sent any more.
    void abandon();

    static bool isFetchable(const QUrl &url);

signals:
    void finished(bool read, const QVariantMap &document);

private:
    void get(const QUrl &url);
    void onReadyRead();
    void onMetaData();
    void onFinished();
    void fail(const char *why);
    void done(bool read, const QVariantMap &document);

    QNetworkAccessManager nam_;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    int redirects_ = 0;
    bool over_ = false;
};
