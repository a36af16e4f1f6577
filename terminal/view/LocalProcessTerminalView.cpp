/*
 * Ties a terminal view to a local-process session by acting as its own host: the terminal's sends
 * go to the session, and its title, directory and size changes go on to `processDelegate`. Each
 * constructor installs the view as its own `terminalDelegate`, and only the one without a session
 * also becomes the session's process delegate. Focus changes set whether the session runs in the
 * background, and the destructor detaches the view from the session before anything else.
 */
#include "terminal/view/LocalProcessTerminalView.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace corvix {

// With no session given, the factory makes a LocalProcessSession, which is what lets `session()`
// cast to one.
LocalProcessTerminalView::LocalProcessTerminalView(const QRect& frame, QWidget* parent)
    : TerminalView(
          nullptr, [](const TerminalOptions& options) { return LocalProcessSession::create(options); }, frame,
          std::nullopt, parent)
{
    terminalDelegate = this;
    // Only a view that made its own session hears of the child's end; with a shared session the
    // owner hears of it instead.
    session().processDelegate = this;
    // A view made without the keyboard starts with its session in the background.
    session().setInBackground(!hasKeyboard());
}

LocalProcessTerminalView::LocalProcessTerminalView(std::shared_ptr<LocalProcessSession> shared, const QRect& frame,
                                                   std::optional<QFont> font, QWidget* parent)
    : TerminalView(std::move(shared), nullptr, frame, std::move(font), parent)
{
    terminalDelegate = this;
    session().setInBackground(!hasKeyboard());
}

LocalProcessTerminalView::~LocalProcessTerminalView()
{
    // Before any part of the view goes: the session's events go to the front end attached.
    control().detachFrontEnd(this);
    // An owner that has since put its own process delegate on the session keeps it.
    if (session().processDelegate == this) session().processDelegate = nullptr;
    terminalDelegate = nullptr;
}

void LocalProcessTerminalView::startProcess(const std::string& executable, const std::vector<std::string>& args,
                                            const std::optional<std::vector<std::string>>& environment,
                                            const std::optional<std::string>& execName,
                                            const std::optional<std::string>& currentDirectory)
{
    // A second start while a child runs is ignored rather than replacing it.
    if (process().running()) return;
    process().startProcess(executable, args, environment, execName, currentDirectory);
}

void LocalProcessTerminalView::terminate()
{
    process().terminate();
}

void LocalProcessTerminalView::setHostLogging(std::optional<std::string> directory)
{
    process().setHostLogging(std::move(directory));
}

void LocalProcessTerminalView::focusInEvent(QFocusEvent* event)
{
    TerminalView::focusInEvent(event);
    inOrder([this] { session().setInBackground(false); });
}

void LocalProcessTerminalView::focusOutEvent(QFocusEvent* event)
{
    TerminalView::focusOutEvent(event);
    // Still the window's focus while another window (a menu, another program) has the keyboard:
    // the user types here again when it closes. After the view's own focus change, in its turn.
    inOrder([this] { session().setInBackground(!hasKeyboard()); });
}

// ---- TerminalViewDelegate ---------------------------------------------------------------------

void LocalProcessTerminalView::sizeChanged(TerminalView&, int newCols, int newRows)
{
    // Before a child runs, a resize neither updates the session's window size nor reaches
    // `processDelegate`.
    if (!process().running()) return;
    session().updateWindowSize();
    if (processDelegate) processDelegate->sizeChanged(*this, newCols, newRows);
}

void LocalProcessTerminalView::setTerminalTitle(TerminalView&, const QString& title)
{
    if (processDelegate) processDelegate->setTerminalTitle(*this, title);
}

void LocalProcessTerminalView::hostCurrentDirectoryUpdate(TerminalView& source, const std::optional<QString>& directory)
{
    if (processDelegate) processDelegate->hostCurrentDirectoryUpdate(source, directory);
}

void LocalProcessTerminalView::send(TerminalView&, std::span<const uint8_t> data)
{
    session().send(data);
}

void LocalProcessTerminalView::clipboardCopy(TerminalView&, std::span<const uint8_t> content)
{
    // Content that `isClipboardText` rejects is dropped, and the system clipboard keeps what it
    // had.
    if (!TerminalSession::isClipboardText(content)) return;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(reinterpret_cast<const char*>(content.data()),
                                                            qsizetype(content.size())));
}

std::optional<std::vector<uint8_t>> LocalProcessTerminalView::clipboardRead(TerminalView&)
{
    const QString text = QGuiApplication::clipboard()->text();
    // An empty clipboard reads as no content at all, not as zero bytes.
    if (text.isEmpty()) return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

// ---- The session's output and its child's end -------------------------------------------------

void LocalProcessTerminalView::processTerminated(LocalProcessSession&, std::optional<int32_t> exitCode)
{
    // Nothing is reported when no delegate is set.
    if (processDelegate) processDelegate->processTerminated(*this, exitCode);
}

} // namespace corvix

#include "moc_LocalProcessTerminalView.cpp"
