// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

// The splash's window: borderless, without a shadow, clear where a
// compositor can show it through and opaque otherwise. It tells its delegate
// about a click (`mouseDownOnWindow(QWidget*)`) and about losing the focus
// (`windowDidResignKey(QWidget*)`), each only when the delegate has it.
class OrbSplashWindow : public QWidget
{
    Q_OBJECT
public:
    explicit OrbSplashWindow(QWidget *parent = nullptr);

    static bool canBecomeKeyWindow() { return true; }

    void setDelegate(QObject *delegate) { delegate_ = delegate; }
    QObject *delegate() const { return delegate_; }
    bool isTranslucent() const { return translucent_; }
    // Milliseconds since it was first painted after it was last shown; -1
    // while it has not been painted since.
    qint64 msSinceFirstPaint() const;

signals:
    // Painted for the first time since it was shown.
    void firstPainted();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tellDelegate(const char *name);

    QPointer<QObject> delegate_;
    bool translucent_ = false;
    QElapsedTimer firstPaint_;
};
