#pragma once

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <QString>
#include <QStringList>

class QLabel;

namespace corvix {

class TerminalView;

// A diagnostic overlay: the raw lines of a terminal view's active buffer with the cursor and
// viewport numbers. Hosts attach it by creating it; the application never does.
class TerminalDebugView : public QWidget {
    Q_OBJECT
public:
    // `terminal` must already have its engine.
    TerminalDebugView(const QRect& frame, TerminalView* terminal);

    // Reads the status line and the lines that fit in the terminal view's order, now or once a
    // busy parser lets go (the view's frames call it with the lock held), and draws them again.
    void update();
    // The status line read last; "WAITING" before the first read.
    QString statusText() const;
    // One buffer line as read last and drawn: "[index:slot]" with "D"/"B" marks for yDisp and
    // yBase, then the cells.
    QString lineText(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lock held.
    void read();

    QPointer<TerminalView> terminalView;
    QFont font_;
    double height_;
    QLabel* dbg;
    // The lines read last.
    QStringList lines_;
    // A read waits in the view's order: the one read then is the newest.
    bool readWaiting_ = false;
};

} // namespace corvix
