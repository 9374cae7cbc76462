#include "AppIcon.h"
#include "MainWindow.h"
#include "WindowCommandLine.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    Q_INIT_RESOURCE(res);
    QApplication app(argc, argv);
    // Ties the windows to the installed desktop entry and its icon (Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.thornwick.Pinglark"));
    QApplication::setWindowIcon(appIcon());
    if (!MainWindow::setupClass())
        return 1;
    WindowCommandLine::answerAndExitIfAsked();
    MainWindow window;
    if (WindowCommandLine::startsInTray())
        window.startInTray();
    else
        window.show();
    return app.exec();
}
