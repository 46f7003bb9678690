#include "app/Station.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TAVEX-Monitoring"));
    return tavex::RunStation();
}
