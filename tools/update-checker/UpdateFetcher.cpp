// SPDX-License-Identifier: MIT
#include "UpdateFetcher.h"

#include "foundation/NSLog.h"
#include "foundation/PropertyList.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Enough to drain between two reads; the reply never holds more than this.
constexpr qint64 kReadBufferBytes = 64 * 1024;
} // namespace

UpdateFetcher::UpdateFetcher(QObject *parent) : QObject(parent) {}

bool UpdateFetcher::isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void UpdateFetcher::start(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!isFetchable(url)) {
        // Queued, so that the caller sees the answer as it would any other.
        QMetaObject::invokeMethod(
            this, [this] { fail("not an http or https address"); }, Qt::QueuedConnection);
        return;
    }
    get(url);
}

// Ends the fetch without a finished() signal, since done() returns early once over_ is set. A
// failure queued by start() is silenced the same way.
void UpdateFetcher::abandon()
{
    over_ = true;
    if (reply_) {
        // Disconnect first, because abort() emits finished() itself and would re-enter
        // onFinished().
        reply_->disconnect(this);
        reply_->abort();
    }
}

void UpdateFetcher::get(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed here, so that each target is checked first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("BrindlemoorSWUpdate"));
    // Drops whatever body came with a redirect, so that only the last answer is parsed.
    body_.clear();
    reply_ = nam_.get(request);
    reply_->setReadBufferSize(kReadBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateFetcher::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateFetcher::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &UpdateFetcher::onFinished);
}

// Refuses early on the declared length. Without a usable Content-Length ok stays false, and
// onReadyRead() counts the real bytes instead.
void UpdateFetcher::onMetaData()
{
    bool ok = false;
    const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && length > kMaxBodyBytes)
        fail("the answer is too large");
}

void UpdateFetcher::onReadyRead()
{
    body_ += reply_->readAll();
    if (body_.size() > kMaxBodyBytes)
        fail("the answer is too large");
}

void UpdateFetcher::onFinished()
{
    if (over_ || !reply_)
        return;
    QNetworkReply *reply = reply_;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
        const QUrl target = reply->url().resolved(
            QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode));
        reply_ = nullptr;
        if (!isFetchable(target))
            return fail("redirected to an address that is not http or https");
        // redirects_ counts across the whole chain, as get() does not reset it, so a loop of
        // redirects ends here.
        if (++redirects_ > kMaxRedirects)
            return fail("too many redirects");
        return get(target);
    }
    // Qt reports statuses such as 404 as errors too, so they end here and not at the status check.
    if (reply->error() != QNetworkReply::NoError) {
        NSLogString(QStringLiteral("BrindlemoorSWUpdate: %1").arg(reply->errorString()));
        reply_ = nullptr;
        return done(false, {});
    }
    if (status < 200 || status >= 300)
        return fail("the server did not answer with the document");
    // Takes bytes still unread when the reply finished. They have not passed onReadyRead(), hence
    // the second size check.
    body_ += reply->readAll();
    reply_ = nullptr;
    if (body_.size() > kMaxBodyBytes)
        return fail("the answer is too large");
    const QVariant document = PropertyList::fromData(body_);
    if (document.typeId() != QMetaType::QVariantMap)
        return fail("the answer is no property-list dictionary");
    done(true, document.toMap());
}

void UpdateFetcher::fail(const char *why)
{
    if (over_)
        return;
    NSLog("BrindlemoorSWUpdate: nothing read: %s", why);
    abandon();
    // abandon() has just set over_, and done() would emit nothing unless it is cleared again.
    over_ = false;
    done(false, {});
}

void UpdateFetcher::done(bool read, const QVariantMap &document)
{
    if (over_)
        return;
    // Set before the signal, so that a slot calling back into this object cannot cause a second
    // finished().
    over_ = true;
    emit finished(read, document);
}
