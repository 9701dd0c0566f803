// SPDX-License-Identifier: MIT
#include "app-services/OrbUtility.h"
#include "support/QtTestApp.h"
#include "support/UrlCatcher.h"

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Checks how mail and web addresses are handed to the desktop, and the text replacement helper
// beside them. The fixture routes four URL schemes to a catcher, so QDesktopServices delivers the
// URL there and no program starts. Table rows clear the catcher, make one call and inspect what
// arrived. Mail URLs are then taken apart again by a separate reader, so encoding mistakes show up
// as changed or split fields. The replacement test works on plain strings and needs no fixture.
class HandOffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        for (const char *scheme : {"mailto", "http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    void TearDown() override
    {
        // Handlers are registered for the whole process, but the catcher lives for one test only.
        // The list must match the one in SetUp(), or a handler would outlast its receiver.
        for (const char *scheme : {"mailto", "http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    UrlCatcher catcher;
};

// The fields of a mailto URL as a mail program reads them: split at the
// delimiters first, decode each part after.
struct MailFields {
    QString to, subject, body;
    QStringList extra; // any further query part: a field cut in two
};

// Splitting comes before decoding because an escaped delimiter belongs to the text. From
// "subject=Q%26A&body=x" the split gives two parts, and only then does the first become "Q&A".
// Decoding first would give three parts and lose the "A".
MailFields readMailUrl(const QUrl &url)
{
    const QByteArray text = url.toEncoded();
    EXPECT_TRUE(text.startsWith("mailto:")) << text.toStdString();
    const QByteArray rest = text.mid(7);
    EXPECT_FALSE(rest.contains('#')) << "a fragment cuts the body short";
    MailFields f;
    const qsizetype q = rest.indexOf('?');
    f.to = QUrl::fromPercentEncoding(rest.left(q));
    for (const QByteArray &part : rest.mid(q + 1).split('&')) {
        // The offsets 8 and 5 are the lengths of "subject=" and "body=". fromPercentEncoding()
        // leaves a plus sign as it is, so "1+1" does not turn into "1 1".
        if (part.startsWith("subject="))
            f.subject = QUrl::fromPercentEncoding(part.mid(8));
        else if (part.startsWith("body="))
            f.body = QUrl::fromPercentEncoding(part.mid(5));
        else
            f.extra << QString::fromUtf8(part);
    }
    return f;
}

TEST_F(HandOffTest, MailFieldsArriveIntact)
{
    struct Case {
        const char *name;
        QString address, subject, body;
        QByteArray mustContain; // in the encoded URL
        // Counted over the whole encoded URL. "Q&A #3: stop & go" holds two ampersands, so "%26"
        // must occur twice, while the separator before "body=" stays bare. A body with one percent
        // sign must give one "%25"; encoding twice would give more.
        int times;
    };
    const Case cases[] = {
        {"three blanks in the subject", QStringLiteral("feedback@brindlemoor.example"),
         QStringLiteral("Marvane 1.0 feedback"), QStringLiteral("Hi"),
         "subject=Marvane%201.0%20feedback", 1},
        {"two line breaks in the body", QStringLiteral("a@b.example"), QStringLiteral("s"),
         QStringLiteral("line one\nline two\n"), "%0A", 2},
        {"& and # in the subject", QStringLiteral("a@b.example"),
         QStringLiteral("Q&A #3: stop & go"), QStringLiteral("body"), "%26", 2},
        {"? = + % in the body", QStringLiteral("a@b.example"), QStringLiteral("s"),
         QStringLiteral("why? a=b, 1+1, 100% & more"), "%25", 1},
        {"non-ASCII", QStringLiteral("jos\u00e9@b.example"),
         QStringLiteral("\u00c9t\u00e9 \u2014 \u30de"), QStringLiteral("na\u00efve \U0001F600"),
         "%F0%9F%98%80", 1},
        {"address with + and a tag", QStringLiteral("user+marvane@b.example"), QString(), QString(),
         "?subject=&body=", 1},
        {"CR LF in the body", QStringLiteral("a@b.example"), QStringLiteral("s"),
         QStringLiteral("a\r\nb"), "a%0D%0Ab", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        catcher.opened.clear();
        OrbOpenMailerAndSendMessage(c.address, c.subject, c.body);
        // An assertion rather than an expectation, because front() on an empty list is undefined.
        ASSERT_EQ(catcher.opened.size(), 1);
        const QUrl url = catcher.opened.front();
        EXPECT_EQ(url, OrbMailtoURL(c.address, c.subject, c.body));
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        EXPECT_EQ(url.toEncoded().count(c.mustContain), c.times) << url.toEncoded().toStdString();

        const MailFields f = readMailUrl(url);
        EXPECT_EQ(f.to, c.address);
        EXPECT_EQ(f.subject, c.subject);
        EXPECT_EQ(f.body, c.body);
        // An ampersand left bare in "Q&A #3" would end the subject at "Q" and leave the rest here
        // as an unknown part.
        EXPECT_TRUE(f.extra.isEmpty()) << f.extra.join(u' ').toStdString();
    }
}

TEST_F(HandOffTest, OnlyValidAbsoluteUrlsAreOpened)
{
    struct Case {
        const char *name;
        QString text;
        bool opened;
    };
    // The last row needs a stricter check than QUrl's default mode, which repairs "%zz" to "%25zz"
    // and calls the result valid. The row without a scheme parses too, but only as a relative URL.
    const Case cases[] = {
        {"https with query and fragment", QStringLiteral("https://brindlemoor.example/a?b=c&d#e"),
         true},
        {"http", QStringLiteral("http://brindlemoor.example"), true},
        {"file", QStringLiteral("file:///usr/share/doc/marvane/index.html"), true},
        {"empty", QString(), false},
        {"blank in the host", QStringLiteral("http://brindle moor.example/"), false},
        {"no scheme", QStringLiteral("brindlemoor.example/page"), false},
        {"bad port", QStringLiteral("http://brindlemoor.example:99999x/"), false},
        {"broken percent escape", QStringLiteral("http://brindlemoor.example/%zz"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        catcher.opened.clear();
        OrbOpenURLWithString(c.text);
        ASSERT_EQ(catcher.opened.size(), c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(catcher.opened.front(), QUrl(c.text));
        }
    }
}

// The search makes one pass and never looks at inserted text again. In "aaaa a" the pair "aa"
// matches at 0 and at 2 and the last letter stays, giving "bb a". An empty search text changes
// nothing, whereas QString::replace() would insert the replacement around every character.
TEST(ExchangeString, ReplacesEveryOccurrenceLeftToRight)
{
    struct Case {
        const char *name;
        QString source, find, replacement, expected;
    };
    const Case cases[] = {
        {"two letters, one blank", QStringLiteral("a b"), QStringLiteral(" "),
         QStringLiteral("%20"), QStringLiteral("a%20b")},
        {"a single blank", QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("%20"),
         QStringLiteral("%20")},
        {"no occurrence", QStringLiteral("abc"), QStringLiteral("x"), QStringLiteral("y"),
         QStringLiteral("abc")},
        {"empty find", QStringLiteral("abc"), QString(), QStringLiteral("y"),
         QStringLiteral("abc")},
        {"no overlap", QStringLiteral("aaaa a"), QStringLiteral("aa"), QStringLiteral("b"),
         QStringLiteral("bb a")},
        {"replacement holds the find text", QStringLiteral("a.b.c"), QStringLiteral("."),
         QStringLiteral(".."), QStringLiteral("a..b..c")},
        {"empty replacement", QStringLiteral("x-y-"), QStringLiteral("-"), QString(),
         QStringLiteral("xy")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString result = OrbExchangeStringWithString(c.source, c.find, c.replacement);
        EXPECT_EQ(result, c.expected);
        // Equal text is not enough here: the buffers must be the same, which holds only while the
        // result shares the source's data. constData() is used because it does not detach.
        if (c.source == c.expected) {
            EXPECT_EQ(result.constData(), c.source.constData()) << "the source itself, not a copy";
        }
    }
}

} // namespace
