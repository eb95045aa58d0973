// The baseline of the start-up benchmark: a bare Qt Widgets window of the main window's size
// that says when it first painted, then idles. With --share-opengl-contexts it asks for Qt's
// shared OpenGL context at start, as the web pages need, to show what that alone costs.
// With --wave it plays a ring like the dashboard's wave (180 x 180, 30 frames a second, each
// frame drawn once and kept) through plain update(): the least a Qt window pays to animate.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <array>

#include <cstdio>
#include <cstring>

namespace {

class BareWindow : public QWidget {
  protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            std::puts("[MainWindow] First frame painted.");
            std::fflush(stdout);
        }
    }

  private:
    bool painted_ = false;
};

class Ring : public QWidget {
  public:
    explicit Ring(QWidget* parent) : QWidget(parent) {
        setGeometry(35, 12, 180, 180);
        setAutoFillBackground(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
            update();
        });
        timer_.start(33);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QImage& image = frames_[static_cast<std::size_t>(frame_)];
        if (image.isNull()) {
            image = QImage(size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const double t = frame_ / static_cast<double>(frames_.size());
            QColor colour(0x3D, 0x8B, 0xFD);
            colour.setAlphaF(1 - t);
            painter.setPen(QPen(colour, 7.2 * (0.3 + 0.7 * t)));
            const double radius = 72 * (0.3 + 0.7 * t);
            painter.drawEllipse(QPointF(90, 90), radius, radius);
        }
        QPainter(this).drawImage(0, 0, image);
    }

  private:
    QTimer timer_;
    int frame_ = 0;
    std::array<QImage, 60> frames_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--share-opengl-contexts") == 0) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(760, 500);
    if (argc > 1 && std::strcmp(argv[1], "--wave") == 0) new Ring(&window);
    window.show();
    return QApplication::exec();
}
