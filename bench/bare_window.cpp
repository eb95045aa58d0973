// The baseline of the start-up benchmark: a bare Qt Widgets window of the main window's size
// that says when it first painted, then idles. With --share-opengl-contexts it asks for Qt's
// shared OpenGL context at start, as the web pages need, to show what that alone costs.
#include <QApplication>
#include <QWidget>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--share-opengl-contexts") == 0) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(760, 500);
    window.show();
    return QApplication::exec();
}
