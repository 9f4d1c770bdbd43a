// washterm: the car wash terminal.
#include "app_info.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("washterm"));
    QWidget window;
    window.setObjectName(QStringLiteral("Form2"));
    window.setWindowTitle(appCaption());
    window.show();
    return QApplication::exec();
}
