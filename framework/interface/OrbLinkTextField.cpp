// SPDX-License-Identifier: MIT
#include "interface/OrbLinkTextField.h"

#include "OrbFrameworkBundle.h"
#include "app-services/OrbUtility.h"
#include "foundation/NSLog.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// The menu titles of the framework's table; our own English words where the
// table has none, so the menu never shows a bare key.
QString menuTitle(const QString &key, const QString &fallback)
{
    // A lookup that returns the key itself counts as a missing entry, so a translation spelled
    // exactly like its key gets the fallback too.
    const QString text = OrbLocalizedString(key);
    return text == key ? fallback : text;
}

// A URL's text of this length or less ("http:") says nothing useful.
constexpr qsizetype kShortestUsefulURL = 5;

} // namespace

OrbLinkTextField::OrbLinkTextField(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Has to follow setTextInteractionFlags, which resets a label's focus policy, to none when no
    // interaction is allowed. Without focus, Return and Space would never reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setDefaultValues();

    // The menu is a child of the field and is deleted with it, so the destructor has nothing to
    // free.
    contextualMenu_ = new QMenu(this);
    QAction *copy = contextualMenu_->addAction(
        menuTitle(QStringLiteral("copyURL"), QStringLiteral("Copy Link")));
    connect(copy, &QAction::triggered, this, &OrbLinkTextField::copyURL);
    QAction *open = contextualMenu_->addAction(
        menuTitle(QStringLiteral("goToURL"), QStringLiteral("Open Link")));
    connect(open, &QAction::triggered, this, &OrbLinkTextField::goToURL);
}

OrbLinkTextField::~OrbLinkTextField() = default;

void OrbLinkTextField::setDefaultValues()
{
    // A later call would otherwise throw away colours, underlines and a URL set since
    // construction.
    if (defaultSet_)
        return;
    defaultSet_ = true;
    underlineWhenMouseIsOver_ = true;
    underline_ = true;
    setUsePointHandCursor(true);
    mouseOverColor_ = QColor(Qt::red);
    mouseDownColor_ = QColor::fromRgbF(0.6f, 0.4f, 0.2f); // brown
    goURL_ = QUrl();
    QLabel::update();
}

void OrbLinkTextField::setUnderlineWhenMouseIsOver(bool on)
{
    underlineWhenMouseIsOver_ = on;
    QLabel::update();
}

void OrbLinkTextField::setUnderline(bool on)
{
    underline_ = on;
    QLabel::update();
}

void OrbLinkTextField::setUsePointHandCursor(bool on)
{
    pointHandCursor_ = on;
    // Qt shows a widget's cursor only while the pointer is over it, which is
    // the push on entry and the pop on exit.
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void OrbLinkTextField::setMouseOverColor(const QColor &color)
{
    mouseOverColor_ = color;
    QLabel::update();
}

void OrbLinkTextField::setMouseDownColor(const QColor &color)
{
    mouseDownColor_ = color;
    QLabel::update();
}

void OrbLinkTextField::setURL(const QUrl &url)
{
    // Stored unchecked and without a repaint: painting never uses the URL, and goToURL tests it
    // when it is needed.
    goURL_ = url;
}

QColor OrbLinkTextField::colorForLook(Look look) const
{
    // An enabled field takes the Active group even in an inactive window, so its text colour does
    // not change when the window loses activation.
    const QColor text =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
    QColor own;
    if (look == Look::MouseOver)
        own = mouseOverColor_;
    else if (look == Look::MouseDown)
        own = mouseDownColor_;
    // Normal leaves own invalid, so it reaches the text colour by the same path as a hover or
    // pressed colour that was never set.
    return own.isValid() ? own : text;
}

bool OrbLinkTextField::underlineForLook(Look look) const
{
    // Over and pressed share one flag, so pressing the button does not make the underline flicker.
    return look == Look::Normal ? underline_ : underlineWhenMouseIsOver_;
}

bool OrbLinkTextField::isOpenableURL(const QUrl &url)
{
    // A URL without a scheme is relative, so a bare host name typed as text is refused here.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    // The scheme alone is not enough: "http:" parses as valid but has no host. In a mailto URL the
    // recipient sits in the path, so "mailto:" is refused likewise.
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return false;
}

void OrbLinkTextField::goToURL()
{
    // The text may be a link of its own when the URL is missing or refused.
    const QUrl fromText(text(), QUrl::StrictMode);
    // The field's own URL is tried first. With a file URL set and an https URL as the text, the
    // first fails isOpenableURL and the text is opened. Strict parsing makes malformed text
    // invalid instead of repairing it.
    for (const QUrl &candidate : {goURL_, fromText}) {
        if (isOpenableURL(candidate)) {
            OrbOpenURLWithString(candidate.toString(QUrl::FullyEncoded));
            return;
        }
    }
    NSLogString(QStringLiteral("OrbLinkTextField->goToURL: unable to open URL (URL is '%1')")
                    .arg(goURL_.isEmpty() ? QStringLiteral("(null)")
                                          : goURL_.toString(QUrl::FullyEncoded)));
}

void OrbLinkTextField::copyURL()
{
    QString link = goURL_.isEmpty() ? text() : goURL_.toString(QUrl::FullyEncoded);
    // "http:" has 5 characters and gives way to the text. With no URL set, link already is the
    // text, so even a short text is copied. The scheme is not checked, so a link that goToURL
    // refuses can still be copied.
    if (link.size() <= kShortestUsefulURL)
        link = text();
    // Nothing to copy leaves the clipboard's present content alone.
    if (link.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(link);
}

QString OrbLinkTextField::description() const
{
    QString base;
    // The cast selects QDebug's plain QObject output instead of the longer QWidget one. The
    // temporary ends with the statement, so base is complete before it is used.
    QDebug(&base).nospace() << static_cast<const QObject *>(this);
    const auto colorText = [](const QColor &c) {
        return c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("(null)");
    };
    QString d = QString::fromLatin1(metaObject()->className()) + QStringLiteral("\n{\n");
    d += QStringLiteral("\t\tSUPER\t\t\t\t:%1\n").arg(base);
    d += QStringLiteral("\t\ttitle\t\t\t\t:%1\n").arg(text());
    d += QStringLiteral("\t\ttextColor\t\t\t\t:%1\n").arg(colorText(colorForLook(Look::Normal)));
    d += QStringLiteral("\t\tmouseOverColor\t\t:%1\n").arg(colorText(mouseOverColor_));
    d += QStringLiteral("\t\tmouseDownColor\t\t:%1\n").arg(colorText(mouseDownColor_));
    d += QStringLiteral("\t\tURL\t\t\t\t\t:%1\n")
             .arg(goURL_.isEmpty() ? QStringLiteral("(null)") : goURL_.toString());
    d += QStringLiteral("\t\tusePointHandCursor\t\t:%1\n").arg(int(pointHandCursor_));
    // The flags print as 0 or 1. The next two lines are the underline settings: away from the
    // pointer, then under it.
    d += QStringLiteral("\t\tWhenMouseIsNOTOver\t\t:%1\n").arg(int(underline_));
    d += QStringLiteral("\t\tWhenMouseIsOver\t\t:%1\n").arg(int(underlineWhenMouseIsOver_));
    d += QStringLiteral("}\n");
    return d;
}

void OrbLinkTextField::paintEvent(QPaintEvent *)
{
    // Drawn here rather than by QLabel so the text stays plain and the
    // field's own palette and font are never rewritten by a look.
    QPainter painter(this);
    QFont f = font();
    f.setUnderline(underlineForLook(look_));
    painter.setFont(f);
    painter.setPen(colorForLook(look_));
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.drawText(r, int(QStyle::visualAlignment(layoutDirection(), alignment())), text());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // Set after initFrom, which fills in the whole widget's rectangle. The frame hugs the text
        // with one pixel more on each side, so text 40 wide gets a frame 42 wide.
        option.rect = painter.boundingRect(r, int(alignment()), text()).adjusted(-1, 0, 1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void OrbLinkTextField::setLook(Look look)
{
    // Pointer handlers may ask for the look already shown; only a real change costs a repaint.
    if (look_ == look)
        return;
    look_ = look;
    QLabel::update();
}

void OrbLinkTextField::pointerEntered()
{
    isExited_ = false;
    // While the button is held, coming back inside restores the pressed look, showing that a
    // release would count again.
    setLook(pressed_ ? Look::MouseDown : Look::MouseOver);
}

void OrbLinkTextField::pointerExited()
{
    isExited_ = true;
    setLook(Look::Normal);
}

void OrbLinkTextField::enterEvent(QEnterEvent *)
{
    pointerEntered();
}

void OrbLinkTextField::leaveEvent(QEvent *)
{
    // During a press, mouseMoveEvent and mouseReleaseEvent decide whether the pointer is outside,
    // so a leave event is ignored until the button is up.
    if (!pressed_)
        pointerExited();
}

void OrbLinkTextField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    // A press shows the pointer is inside even if no enter event came first; left true, the flag
    // would make the release count as outside.
    isExited_ = false;
    setLook(Look::MouseDown);
    event->accept();
}

void OrbLinkTextField::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressed_) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    // The press grabs the mouse, so no leave event comes while the button is
    // down: leaving and coming back are seen here.
    const bool inside = rect().contains(event->position().toPoint());
    // Acts only on crossing the edge; moves that stay on one side change nothing.
    if (inside && isExited_)
        pointerEntered();
    else if (!inside && !isExited_)
        pointerExited();
    event->accept();
}

void OrbLinkTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    // Cleared before activate() runs, so a slot that starts its own event loop does not find the
    // field still pressed.
    pressed_ = false;
    event->accept();
    // Tested again at the release because the pointer may have left since the last move event.
    const bool inside = rect().contains(event->position().toPoint());
    if (!inside || isExited_) {
        // A press released outside does nothing.
        pointerExited();
        return;
    }
    // The normal look returns although the pointer is still over the field; the next enter event
    // brings the hover look back.
    setLook(Look::Normal);
    activate();
}

void OrbLinkTextField::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a press like the first.
    mousePressEvent(event);
}

void OrbLinkTextField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Holding the key down activates once. The repeats are still accepted, so they do not
        // travel on to the parent widget.
        if (!event->isAutoRepeat())
            activate();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void OrbLinkTextField::contextMenuEvent(QContextMenuEvent *event)
{
    contextualMenu_->exec(event->globalPos());
    event->accept();
}

void OrbLinkTextField::activate()
{
    // Checked at each activation, so connecting or disconnecting takes effect at the next click. A
    // connected slot that wants the link opened has to call goToURL itself.
    if (isSignalConnected(QMetaMethod::fromSignal(&OrbLinkTextField::clicked)))
        emit clicked(this);
    else
        goToURL();
}
