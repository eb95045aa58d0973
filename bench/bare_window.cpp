// The baseline of the start-up benchmark: a bare Qt Widgets window of the main window's size
// that says when it first painted, then idles.
#include <QApplication>
#include <QWidget>

#include <cstdio>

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
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(760, 500);
    window.show();
    return QApplication::exec();
}
