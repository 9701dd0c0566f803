// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

class QMenu;

// A one-line text that behaves like a hyperlink: its colour and underline
// follow the pointer (normal, over, pressed), it shows the pointing-hand
// cursor, and a click (or Return/Space when it has the focus) either emits
// clicked() to whoever connected to it or opens its URL. Its right-click
// menu copies or opens the link.
//
// The text is always shown as plain text, whatever textFormat says: it may
// come from outside (a title, an address) and must not be read as markup.
// Only http, https and mailto links are ever opened.
class OrbLinkTextField : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(bool underlineWhenMouseIsOver READ underlineWhenMouseIsOver WRITE
                   setUnderlineWhenMouseIsOver)
    Q_PROPERTY(bool underline READ underline WRITE setUnderline)
    Q_PROPERTY(bool usePointHandCursor READ usePointHandCursor WRITE setUsePointHandCursor)
    Q_PROPERTY(QColor mouseOverColor READ mouseOverColor WRITE setMouseOverColor)
    Q_PROPERTY(QColor mouseDownColor READ mouseDownColor WRITE setMouseDownColor)
    Q_PROPERTY(QUrl URL READ URL WRITE setURL)
public:
    enum class Look { Normal, MouseOver, MouseDown };

    // Starts with the defaults applied: both underlines, the pointing hand,
    // red over, brown pressed, no URL.
    explicit OrbLinkTextField(QWidget *parent = nullptr);
    ~OrbLinkTextField() override;

    // Applies the defaults above; only the first call has an effect.
    void setDefaultValues();

    bool underlineWhenMouseIsOver() const { return underlineWhenMouseIsOver_; }
    void setUnderlineWhenMouseIsOver(bool on);
    bool underline() const { return underline_; }
    void setUnderline(bool on);
    bool usePointHandCursor() const { return pointHandCursor_; }
    void setUsePointHandCursor(bool on);
    QColor mouseOverColor() const { return mouseOverColor_; }
    void setMouseOverColor(const QColor &color);
    QColor mouseDownColor() const { return mouseDownColor_; }
    void setMouseDownColor(const QColor &color);
    QUrl URL() const { return goURL_; }
    void setURL(const QUrl &url);

    // The look now shown, and what each look draws with. A look without a
    // colour of its own (none set) uses the field's text colour.
    Look currentLook() const { return look_; }
    QColor colorForLook(Look look) const;
    bool underlineForLook(Look look) const;

    // The right-click menu: "copy" then "open".
    QMenu *contextualMenu() const { return contextualMenu_; }

    // The URL when it is an http, https or mailto one, else the text read as
    // such a URL; logs and opens nothing when neither is.
    void goToURL();
    // Puts the link on the clipboard: the URL's text, or the field's text
    // when there is no URL or its text is 5 characters or fewer.
    void copyURL();

    // Several lines naming the field's settings, for the log.
    QString description() const;

    // Whether a URL is one the field may hand to the desktop.
    static bool isOpenableURL(const QUrl &url);

signals:
    // A click released inside the field, or Return/Space. While anything is
    // connected the field opens nothing itself.
    void clicked(OrbLinkTextField *field);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setLook(Look look);
    void pointerEntered();
    void pointerExited();
    void activate();

    bool underlineWhenMouseIsOver_ = false;
    bool underline_ = false;
    bool pointHandCursor_ = false;
    QColor mouseOverColor_;
    QColor mouseDownColor_;
    QUrl goURL_;
    Look look_ = Look::Normal;
    bool isExited_ = true;
    bool pressed_ = false;
    bool defaultSet_ = false;
    QMenu *contextualMenu_ = nullptr;
};
