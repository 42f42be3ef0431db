#pragma once

// A modal runner for tests: every dialog that goes through app::execModal is shown without a
// modal loop, recorded (visible? centred on its screen?), handed to `close` and then
// checked to be closed. The previous runner comes back when the probe goes.

#include <QDialog>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <cstdlib>
#include <functional>

#include "app/modal.h"

namespace testing_help {

// True when the widget's frame is centred on the available area of its screen, to a pixel.
inline bool centredOnScreen(const QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QPoint offset = widget.frameGeometry().center() - screen->availableGeometry().center();
    return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
}

class ModalProbe {
  public:
    struct Run {
        QPointer<QDialog> dialog;  // becomes null once the dialog is destroyed
        const QDialog* address = nullptr;
        QString className;
        QString objectName;
        bool visible = false;
        bool centred = false;
        bool closedByAction = false;
        int result = -1;
    };

    using Close = std::function<void(QDialog&)>;

    // `close` ends the dialog (pressing a key, clicking a button); by default it accepts.
    explicit ModalProbe(Close close = {})
        : close_(close ? std::move(close) : Close([](QDialog& d) { d.accept(); })) {
        previous_ = app::setModalRunner([this](QDialog& dialog) { return run(dialog); });
    }
    ~ModalProbe() { app::setModalRunner(std::move(previous_)); }
    ModalProbe(const ModalProbe&) = delete;
    ModalProbe& operator=(const ModalProbe&) = delete;

    const QList<Run>& runs() const { return runs_; }

  private:
    int run(QDialog& dialog) {
        Run r;
        r.dialog = &dialog;
        r.address = &dialog;
        r.className = QString::fromLatin1(dialog.metaObject()->className());
        r.objectName = dialog.objectName();
        dialog.setResult(0);
        dialog.show();
        r.visible = dialog.isVisible();
        r.centred = centredOnScreen(dialog);
        close_(dialog);
        r.closedByAction = !dialog.isVisible();
        if (dialog.isVisible())
            dialog.reject();  // never leave a box open behind the test
        r.result = dialog.result();
        runs_.append(r);
        return r.result;
    }

    Close close_;
    app::ModalRunner previous_;
    QList<Run> runs_;
};

}  // namespace testing_help
