#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QHBoxLayout;
class QToolButton;
class SegmentedButton;

// One segment of a SegmentedButton, owned by it; its address stays the same while the button
// lives.
class Segment {
public:
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    QString Caption() const;
    void SetCaption(const QString& caption);
    bool Selected() const;
    // A change made by the program: never raises Pressed, and leaves the other segments as they
    // are, whatever the selection style.
    void SetSelected(bool selected);

private:
    friend class SegmentedButton;
    explicit Segment(QToolButton* button) : button_(button) { }

    QToolButton* button_;
};

// A row of segments drawn as one joined group of buttons. Segments count from 0 and share the
// widget's width equally.
//
// What a user's click does depends on the selection style:
// - Multiple (the default): the clicked segment is selected or released by itself;
// - Single: the clicked segment is selected and every other one released;
// - None: the segments act as push buttons and the clicked one never stays selected.
// The program may select any combination, none included, in every style.
//
// The widget takes no keyboard focus unless given a focus policy; with one, Left and Right move
// among the segments and Space clicks the current one.
class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    enum class SelectionStyles { Single, Multiple, None };

    explicit SegmentedButton(QWidget* parent = nullptr);
    ~SegmentedButton() override;

    // Appends a segment, not selected.
    void AddSegment(const QString& caption);
    int SegmentCount() const { return static_cast<int>(segments_.size()); }
    // Raises std::out_of_range for a segment that does not exist.
    Segment& SegmentAt(int index);
    const Segment& SegmentAt(int index) const;

    SelectionStyles SelectionStyle() const { return style_; }
    void SetSelectionStyle(SelectionStyles style) { style_ = style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A user's click (mouse or keyboard) on a segment, after the selection has changed.
    void Pressed(int segmentIndex);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SegmentButton;

    void segmentClicked(int index);
    void updateSegments();

    SelectionStyles style_ = SelectionStyles::Multiple;
    QHBoxLayout* layout_;
    std::vector<std::unique_ptr<Segment>> segments_;
    // The segment that keyboard clicks go to.
    int current_ = 0;
};
