// SPDX-License-Identifier: MIT
// A small web server for the update tests: serves the description documents
// and the misbehaving answers the tests need, on 127.0.0.1 with ports the
// system picks. With a certificate and a key it also serves the same paths
// over TLS. Prints "http <port>" (and "https <port>") on one line each, then
// serves until it is terminated. With a third path it first writes the
// document of "/new.xml" there, and "/to-file" redirects to that file: a
// document a reader of local files would take for a good answer.
//
//   update_server [cert.pem key.pem [local-document]]
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The body size of both "/huge" answers: 52,428,800 bytes, sent in pieces by streamFiller() and
// never held in memory as a whole.
constexpr qint64 kHugeBytes = 50LL * 1024 * 1024;
// Both the largest single write and the mark at which streamFiller() stops queueing. A write
// starts only below the mark, so less than 512 KiB ever waits in the socket; the huge body takes
// 200 such writes.
constexpr qint64 kChunk = 256 * 1024;

// The body goes in as it stands, so callers must pass well-formed XML with its text already
// escaped.
QByteArray xmlDocument(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">") +
           body + "</plist>\n";
}

// `version` is a whole key and value, not a number, so that a caller chooses the type too: an
// integer 42, a real 42.7 or the string "42abc". The escaped tags in HumanReadableVersion reach a
// plist reader as a literal "<b>bold</b>".
QByteArray basicInfo(const char *version)
{
    return QByteArray("<dict><key>BasicInfo</key><dict>") + version +
           "<key>HumanReadableVersion</key><string>Marvane 1.1 &lt;b&gt;bold&lt;/b&gt;</string>"
           "<key>DownloadPath</key><string>http://127.0.0.1/download</string>"
           "<key>WhatsNewPath</key><string>https://127.0.0.1/whatsnew</string></dict>"
           "<key>AppBundleIdentifier</key><string>com.example.other</string>"
           "<key>Extra</key><array><integer>7</integer><string>seven</string></array>"
           "</dict>";
}

// Parses the XML into a libplist tree and writes that tree out again, so the binary answer carries
// the same values as the XML one.
QByteArray toBinary(const QByteArray &xml)
{
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // Copies the bytes, which is why `bin` can be freed before the return. The length is passed
    // because a binary plist may contain zero bytes.
    QByteArray out(bin, int(length));
    free(bin); // what plist_to_bin_free (libplist 2.2) and plist_mem_free (2.3) do
    plist_free(root);
    return out;
}

// Builds a complete answer whose Content-Length is taken from the body: "missing" gives 7. Each
// line in `extraHeaders` must bring its own "\r\n", since the blank line that ends the headers
// follows directly. A status other than 200 or 302 is worded "Not Found".
QByteArray answer(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    const char *reason = status == 200 ? "OK" : status == 302 ? "Found" : "Not Found";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: application/xml\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// A newer version whose "Extra" entry holds `depth` dictionaries, each
// inside the one before: some hundred bytes for 20 of them.
QByteArray deepDocument(int depth)
{
    // Built from the inside out, each turn adding 25 bytes around what is there. A depth of 2
    // gives d > d > "bottom"; zero or less leaves the bare string.
    QByteArray nested = "<string>bottom</string>";
    for (int i = 0; i < depth; ++i)
        nested = "<dict><key>d</key>" + nested + "</dict>";
    return xmlDocument(
        "<dict><key>BasicInfo</key><dict><key>VersionNumber</key><integer>42</integer>"
        "<key>HumanReadableVersion</key><string>Marvane 1.1</string></dict><key>Extra</key>" +
        nested + "</dict>");
}

// Set by main() before the event loop starts and only read after that, by "/to-file".
QByteArray localDocumentUrl;

// Writes `left` more bytes of filler as the peer takes them.
void streamFiller(QTcpSocket *socket, qint64 left)
{
    // Shared because connect() stores a copy of the lambda while the call below uses the original:
    // both have to count down the same number.
    auto remaining = std::make_shared<qint64>(left);
    auto more = [socket, remaining] {
        // Stops once enough is queued; the next bytesWritten signal comes back here for more. A
        // slow reader therefore slows the filler down instead of growing the buffer.
        while (*remaining > 0 && socket->bytesToWrite() < kChunk) {
            const qint64 n = std::min(*remaining, kChunk);
            socket->write(QByteArray(int(n), 'x'));
            *remaining -= n;
        }
        // disconnectFromHost() still sends what is queued before it closes. For "/huge-unsized"
        // this close is the only sign that the body has ended.
        if (*remaining == 0)
            socket->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

// Compares the request target as it was sent, query included, so "/new.xml?a=1" gets the 404. It
// only queues the answer; closing is left to serve(), or to streamFiller() for the huge bodies.
void respond(QTcpSocket *socket, const QByteArray &path)
{
    // Built at the first request and kept for the rest of the run. Some numbers are chosen for how
    // they convert: 4294967338 is 2^32 + 42 and becomes 42 when cut to 32 bits, while 42.7 and
    // 41.9 become 42 and 41 when the fraction is dropped.
    static const QHash<QByteArray, QByteArray> documents = {
        {"/new.xml", xmlDocument(basicInfo("<key>VersionNumber</key><integer>42</integer>"))},
        {"/same.xml", xmlDocument(basicInfo("<key>VersionNumber</key><integer>41</integer>"))},
        // Newer than any build of ours, for trying the application itself.
        {"/far-ahead.xml",
         xmlDocument(basicInfo("<key>VersionNumber</key><integer>2000000000</integer>"))},
        {"/string-newer.xml",
         xmlDocument(basicInfo("<key>VersionNumber</key><string>42</string>"))},
        {"/no-version.xml", xmlDocument(basicInfo(""))},
        {"/text-version.xml",
         xmlDocument(basicInfo("<key>VersionNumber</key><string>42abc</string>"))},
        {"/wide-version.xml",
         xmlDocument(basicInfo("<key>VersionNumber</key><integer>4294967338</integer>"))},
        {"/real-version.xml", xmlDocument(basicInfo("<key>VersionNumber</key><real>42.7</real>"))},
        {"/real-same.xml", xmlDocument(basicInfo("<key>VersionNumber</key><real>41.9</real>"))},
        {"/nobasic.xml", xmlDocument("<dict><key>Other</key><string>kept</string></dict>")},
        {"/array.xml", xmlDocument("<array><string>BasicInfo</string></array>")},
        {"/hostile-urls.xml",
         xmlDocument("<dict><key>BasicInfo</key><dict><key>VersionNumber</key><integer>42"
                     "</integer><key>HumanReadableVersion</key><string>2.0</string>"
                     "<key>DownloadPath</key><string>file:///etc/passwd</string>"
                     "<key>WhatsNewPath</key><string>javascript:alert(1)</string></dict>"
                     "</dict>")},
    };
    if (documents.contains(path))
        return void(socket->write(answer(200, documents.value(path))));
    if (path == "/new.bin")
        return void(socket->write(answer(200, toBinary(documents.value("/new.xml")))));
    // The length is given because the first byte is zero: measured as a C string, the body would
    // be empty.
    if (path == "/garbage")
        return void(socket->write(answer(200, QByteArray("\x00\xff\x13garbage<plist>\x01", 18))));
    if (path == "/huge" || path == "/huge-unsized") {
        // Written by hand, since answer() needs the whole body in memory to state its length.
        QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n";
        if (path == "/huge")
            head += "Content-Length: " + QByteArray::number(kHugeBytes) + "\r\n";
        socket->write(head + "\r\n");
        return streamFiller(socket, kHugeBytes);
    }
    if (path == "/stall")
        return; // the request is read, no answer ever comes
    if (path.startsWith("/redirect/")) {
        // Counts down one redirect at a time: "/redirect/3" leads to "/redirect/2", "/redirect/1"
        // and then "/new.xml", three 302 answers in all. A tail that is not a number reads as 0
        // and goes straight to the document.
        const int left = path.mid(10).toInt();
        const QByteArray target =
            left <= 1 ? QByteArray("/new.xml") : "/redirect/" + QByteArray::number(left - 1);
        // The target is a path without scheme or host, so a client stays on the port and protocol
        // it came by.
        return void(socket->write(answer(302, {}, "Location: " + target + "\r\n")));
    }
    if (path.startsWith("/deep/"))
        return void(socket->write(answer(200, deepDocument(path.mid(6).toInt()))));
    if (path == "/to-file")
        return void(socket->write(answer(302, {}, "Location: " + localDocumentUrl + "\r\n")));
    socket->write(answer(404, "missing"));
}

// Handles one request per connection, for plain and TLS sockets alike. The socket deletes itself
// once disconnected, and the handlers go with it.
void serve(QTcpSocket *socket)
{
    // Lives as long as the readyRead handler and collects the request across calls, as it may
    // arrive in several pieces.
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
        if (request->endsWith("\r\n\r\n"))
            return; // answered already
        *request += socket->readAll();
        if (!request->contains("\r\n\r\n"))
            return;
        // "GET /new.xml HTTP/1.1" splits into three parts, of which the second is the path. The
        // method is not looked at.
        const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
        // Marks the request as answered for the check at the top of the handler, even when other
        // bytes followed its blank line.
        request->append("\r\n\r\n");
        respond(socket, line.size() >= 2 ? line[1] : QByteArray("/"));
        // A stalled request keeps its connection open, and streamFiller() closes the huge ones
        // itself. Other answers are closed here once nothing is left to send.
        if (socket->bytesToWrite() == 0 && !request->contains("/stall") &&
            !request->contains("/huge"))
            socket->disconnectFromHost();
        else if (!request->contains("/stall") && !request->contains("/huge"))
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                // The signal may come after only part of the answer has gone out.
                if (socket->bytesToWrite() == 0)
                    socket->disconnectFromHost();
            });
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTcpServer plain;
    if (!plain.listen(QHostAddress::LocalHost, 0))
        return 1;
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *s = plain.nextPendingConnection())
            serve(s);
    });
    std::printf("http %u\n", unsigned(plain.serverPort()));

    if (argc == 4) {
        QFile local(QString::fromLocal8Bit(argv[3]));
        // The same document as "/new.xml". The file is closed at the end of this block, so it is
        // complete before any request is served.
        if (!local.open(QIODevice::WriteOnly) ||
            local.write(xmlDocument(basicInfo("<key>VersionNumber</key><integer>42</integer>"))) <
                0)
            return 1;
        localDocumentUrl = QUrl::fromLocalFile(local.fileName()).toEncoded();
    }

    // Declared outside the block below, as it has to live until exec() returns.
    QSslServer secure;
    if (argc == 3 || argc == 4) {
        QFile certFile(QString::fromLocal8Bit(argv[1]));
        QFile keyFile(QString::fromLocal8Bit(argv[2]));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return 1;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
        config.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
        secure.setSslConfiguration(config);
        if (!secure.listen(QHostAddress::LocalHost, 0))
            return 1;
        // A TLS connection joins the pending queue only after its handshake, which is what this
        // signal reports; newConnection could come while the queue is still empty.
        QObject::connect(&secure, &QTcpServer::pendingConnectionAvailable, &secure, [&secure] {
            while (QTcpSocket *s = secure.nextPendingConnection())
                serve(s);
        });
        std::printf("https %u\n", unsigned(secure.serverPort()));
    }
    // Output to a pipe is buffered in full, so without this a parent process would wait for the
    // ports while the server already runs.
    std::fflush(stdout);
    return app.exec();
}
