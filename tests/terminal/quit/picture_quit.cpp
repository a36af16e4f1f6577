// A process that quits while its pictures convert, as the application quits: views placing large
// pictures (decoded and scaled on the picture workers), resized meanwhile, all deleted, then the
// workers stopped before the QApplication goes and `main` returned. It prints how long the quit
// took, from deleting the views to the workers stopped. With "-" for the picture the views print
// text alone, for a quit to compare with.
// Usage: picture_quit PICTURE.base64|- WAIT_MS [VIEWS]
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: picture_quit PICTURE.base64|- WAIT_MS [VIEWS]\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto stopPictureWorkers = qScopeGuard([] { corvix::PictureWorker::stop(); });
    std::string sequence;
    if (std::string_view(argv[1]) == "-") {
        for (int line = 0; line < 50; line++) sequence += "text only, line " + std::to_string(line) + "\r\n";
    } else {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) return 2;
        sequence = "\x1b]1337;File=inline=1:" + file.readAll().toStdString() + "\x07\r\n";
    }
    const int waitMs = std::atoi(argv[2]);
    const int viewCount = argc == 4 ? std::atoi(argv[3]) : 4;

    std::vector<std::unique_ptr<corvix::TerminalView>> views;
    for (int v = 0; v < viewCount; v++)
        views.push_back(std::make_unique<corvix::TerminalView>(QRect(0, 0, 300 + 40 * v, 200), QFont("DejaVu Sans Mono", 11)));
    // Pictures enough to keep both workers busy past the quit; sizes and fonts change between them
    // so that frames ask for the pictures at new sizes.
    QElapsedTimer running;
    running.start();
    for (int round = 0; round < 1 || running.elapsed() < waitMs; round++) {
        for (auto& view : views) {
            view->feed(sequence);
            view->resize(view->width() + (round % 2 ? -30 : 30), view->height());
            view->setFont(QFont("DejaVu Sans Mono", 10 + round % 3));
            view->frameBuilder().frame(view->rect(), view->frameViewport());
        }
        app.processEvents();
    }
    QElapsedTimer quitting;
    quitting.start();
    views.clear();
    corvix::PictureWorker::stop();
    std::printf("quit took %lld ms\n", static_cast<long long>(quitting.elapsed()));
    return 0;
}
