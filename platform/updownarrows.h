#pragma once

#include <QWidget>

class QToolButton;

// A pair of small arrows stacked one above the other, for stepping a number in a field beside
// them. Each click raises Up or Down; the arrows hold no value of their own and never take the
// keyboard focus.
class UpDownArrows : public QWidget {
    Q_OBJECT
public:
    explicit UpDownArrows(QWidget* parent = nullptr);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void Up();
    void Down();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};
