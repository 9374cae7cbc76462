#include "MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    Q_INIT_RESOURCE(res);
    QApplication app(argc, argv);
    if (!MainWindow::setupClass())
        return 1;
    MainWindow window;
    window.show();
    return app.exec();
}
