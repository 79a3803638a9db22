// The toolkit's own widgets (private to platform/): a panel's window, the
// filled rectangle, the lamp and the numeric input.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <functional>

// A panel. Its window's close button only tells the program, which decides
// what happens: the panel raises EVENT_CLOSE and stays open.
class PanelWindow : public QWidget {
  public:
    PanelWindow(int handle, QWidget* parent) : QWidget(parent), handle_(handle) {}

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    int handle_;
};

// A decoration: a rectangle filled with one colour.
class FillWidget : public QWidget {
  public:
    FillWidget(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}
    QColor color() const { return color_; }
    void setColor(QColor color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

// An LED: a round lamp in its on colour, or dark, with its text beside it.
// Live answers set the lamps on every exchange, so only a change repaints.
class LedWidget : public QWidget {
  public:
    LedWidget(const QString& text, QColor onColor, bool on, QWidget* parent)
        : QWidget(parent), text_(text), onColor_(onColor), on_(on) {}
    bool isOn() const { return on_; }
    void setOn(bool on);
    QColor color() const { return onColor_; } // the colour when on
    void setColor(QColor color);
    QString text() const { return text_; }
    void setText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QColor onColor_;
    bool on_;
};

// A numeric input whose arrow buttons, arrow keys and wheel steps finish an
// entry at once, as Enter does for typed digits. The wheel steps it only
// while it has the focus: scrolling past it changes no value.
class NumericBox : public QSpinBox {
  public:
    explicit NumericBox(QWidget* parent);
    std::function<void()> stepped;

    void stepBy(int steps) override;

  protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A text display: a one-line text the program shows. Too long for it, the
// text shows its start and its end with an ellipsis between (a path keeps
// its file name), and its tooltip shows it whole.
class TextDisplay : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    // Whether it shows its text cut in the middle now.
    bool elided() const;
    // The text as it stands on the screen.
    QString shownText() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect textArea() const;
};

// A toggle button. On, it is filled with the theme's highlight colour, so
// on and off read apart at a glance.
class ToggleButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A ring. Only opening its list or the keyboard picks an entry: a wheel notch
// passing over the closed box changes nothing, so scrolling past it cannot
// change a setting (or drop a connection), nor does the wheel give it the
// focus. Its tooltip is the whole label of the entry shown, which the box may
// cut (a port's device name, say). Before its list opens it calls opening,
// which may renew the entries, and the list is made wide enough for them.
class RingBox : public QComboBox {
  public:
    explicit RingBox(QWidget* parent);
    std::function<void()> opening;

    void showPopup() override;

  protected:
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// The focus ring: a frame in the theme's highlight colour, kWidth pixels
// wide, just outside the control that has the keyboard focus, so the
// operator sees at once which control a key works. It lies over the
// control's neighbours, lets the mouse through, and follows the control when
// it moves or hides. One ring serves every window.
class FocusRing : public QWidget {
  public:
    static constexpr int kWidth = 2;
    static constexpr int kGap = 1; // between the control and the ring

    // Puts the ring around the control that `focused` is part of; nullptr
    // (the program's windows lost the focus) hides it.
    static void Follow(QWidget* focused);
    // The ring, while there is one.
    static FocusRing* Instance();
    // The control it surrounds, or nullptr while it is hidden.
    QWidget* target() const { return target_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    explicit FocusRing(QWidget* parent);
    void Surround(QWidget* control);
    void Place();

    QPointer<QWidget> target_;
};
