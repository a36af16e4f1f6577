#pragma once

#include "terminal/selection/SearchOptions.hpp"

#include <QFrame>

#include <functional>

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QToolButton;

namespace corvix {

// The floating find panel at the top right of a terminal: a search field, previous, next and
// close buttons, and three option toggles. It reports through its callbacks.
class TerminalFindBarView : public QFrame {
    Q_OBJECT
public:
    explicit TerminalFindBarView(QWidget* parent);

    std::function<void(const QString&)> onSearchChanged;
    std::function<void()> onFindNext;
    std::function<void()> onFindPrevious;
    std::function<void()> onClose;
    std::function<void(SearchOptions)> onOptionsChanged;
    // A key or input-method event that reaches the field while the bar is closed.
    std::function<void(QEvent*)> onInputAfterClose;

    QLineEdit* searchField = nullptr;
    QToolButton* previousButton = nullptr;
    QToolButton* nextButton = nullptr;
    QToolButton* closeButton = nullptr;
    QCheckBox* caseSensitiveButton = nullptr;
    QCheckBox* regexButton = nullptr;
    QCheckBox* wholeWordButton = nullptr;

    SearchOptions options() const;

    // Lays the bar out to be at most `room` wide and returns the size it takes: the designed row
    // when it fits; else the same row with a narrower field; else the toggles on a row of their
    // own under the field.
    QSize fitToWidth(int room);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setup();
    void setTogglesFolded(bool folded);

    QWidget* toggles_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

// The application's find string: shared by every terminal, standing in for a system find buffer.
QString findPasteboardString();
void setFindPasteboardString(const QString& text);

} // namespace corvix
