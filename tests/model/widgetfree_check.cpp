// A program made of the screen model alone, run without a widget application: it paints a small
// screen and says whether the paint drew. The test that runs it also reads which libraries the
// program names, and refuses Qt Widgets among them.

#include "graphics.h"
#include "quorvelpaint.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>

namespace {

QVControl& add(QuorvelPaint& screen, const char* type, qint64 left, qint64 top)
{
    auto control = std::make_shared<QVControl>();
    control->type = QString::fromLatin1(type);
    control->left = left;
    control->top = top;
    control->width = 120;
    control->height = 40;
    screen.liste.append(control);
    return *control;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (QCoreApplication::instance()->inherits("QApplication")) {
        std::fputs("a widget application is running\n", stderr);
        return 1;
    }

    QuorvelPaint screen(0, false, QuorvelPaint::Loading::None);
    screen.random_15 = -1;
    QVControl& label = add(screen, "label", 10, 10);
    label.value = QStringLiteral("Departures");
    label.fontsize = 20;
    // A city and a measure joined by the application's separator, without a key: no request.
    QVControl& weather = add(screen, "weathercondition", 10, 60);
    weather.param = QStringLiteral("Paris^^2");
    QVControl& picture = add(screen, "picturefile", 10, 110);
    picture.image_check = true;

    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Graphics g(painter);
        screen.Paint(g);
    }

    bool drawn = false;
    for (int y = 0; y < 50 && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0;
    }
    if (!drawn) {
        std::fputs("the label was not drawn\n", stderr);
        return 1;
    }
    // The caution icon's place counts without a widget style to draw it from.
    if (!screen.lastExtent(picture).contains(QRectF(70, 130, Graphics::kCautionIconSize, 1))) {
        std::fputs("the picture control's caution icon has no place\n", stderr);
        return 1;
    }
    return 0;
}
