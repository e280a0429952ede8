#include "segmentedbutton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

// The button of one segment. It draws itself as part of the joined row: only the row's outer
// ends are rounded, and a thin line parts neighbouring segments. What a click does to its
// selected state follows the row's selection style.
class SegmentButton : public QToolButton {
public:
    SegmentButton(SegmentedButton* row, int index) : QToolButton(row), row_(row), index_(index)
    {
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus); // the row takes the focus, if anything does
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored); // the row shares out its size
        setObjectName(QStringLiteral("segment%1").arg(index));
    }

    QSize sizeHint() const override
    {
        QStyleOptionButton option;
        option.initFrom(this);
        const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
        return style()
            ->sizeFromContents(QStyle::CT_PushButton, &option, textSize, this)
            .expandedTo(QSize(textSize.width() + 16, 0));
    }

    QSize minimumSizeHint() const override { return QSize(fontMetrics().height(), fontMetrics().height()); }

protected:
    void nextCheckState() override
    {
        switch (row_->style_) {
        case SegmentedButton::SelectionStyles::Multiple:
            setChecked(!isChecked());
            break;
        case SegmentedButton::SelectionStyles::Single:
            setChecked(true);
            break;
        case SegmentedButton::SelectionStyles::None:
            setChecked(false);
            break;
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool first = index_ == 0;
        const bool last = index_ == row_->SegmentCount() - 1;

        QStyleOptionButton option;
        option.initFrom(this);
        option.state &= ~QStyle::State_HasFocus;
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        if (isChecked())
            option.state |= QStyle::State_On;

        // Draw a plain button that runs on under the neighbours, so that its rounded ends are
        // cut off wherever another segment joins.
        constexpr int overlap = 8;
        option.rect = rect().adjusted(first ? 0 : -overlap, 0, last ? 0 : overlap, 0);
        painter.save();
        painter.setClipRect(rect());
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        painter.restore();

        if (isChecked() && isEnabled()) {
            // A selected segment is tinted with the highlight colour, so that it tells at a
            // glance from a released one in every style.
            QColor tint = palette().color(QPalette::Highlight);
            tint.setAlpha(isDown() ? 110 : 80);
            painter.fillRect(rect().adjusted(first ? 2 : 0, 2, last ? -2 : 0, -2), tint);
        }

        if (!first) {
            QColor line = palette().color(QPalette::Window).darker(140);
            if (!isEnabled())
                line.setAlpha(110);
            painter.setPen(line);
            painter.drawLine(0, 1, 0, height() - 2);
        }

        style()->drawItemText(&painter, rect().adjusted(3, 0, -3, 0), Qt::AlignCenter | Qt::TextShowMnemonic,
            palette(), isEnabled(), text(), QPalette::ButtonText);

        if (row_->hasFocus() && row_->current_ == index_) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // The row has no other mark of the focus (no text cursor), so show it always.
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
            focus.rect = rect().adjusted(3, 3, -3, -3);
            focus.backgroundColor = palette().color(QPalette::Button);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    SegmentedButton* row_;
    int index_;
};

QString Segment::Caption() const
{
    return button_->text();
}

void Segment::SetCaption(const QString& caption)
{
    button_->setText(caption);
}

bool Segment::Selected() const
{
    return button_->isChecked();
}

void Segment::SetSelected(bool selected)
{
    // setChecked raises no click, so no Pressed follows.
    button_->setChecked(selected);
}

SegmentedButton::SegmentedButton(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setFocusPolicy(Qt::NoFocus);
}

SegmentedButton::~SegmentedButton() = default;

void SegmentedButton::AddSegment(const QString& caption)
{
    const int index = SegmentCount();
    auto* button = new SegmentButton(this, index);
    button->setText(caption);
    connect(button, &QToolButton::clicked, this, [this, index] { segmentClicked(index); });
    segments_.push_back(std::unique_ptr<Segment>(new Segment(button)));
    layout_->addWidget(button, 1);
    // The segment that was last before this one now has a neighbour to join.
    updateSegments();
    updateGeometry();
}

Segment& SegmentedButton::SegmentAt(int index)
{
    return const_cast<Segment&>(std::as_const(*this).SegmentAt(index));
}

const Segment& SegmentedButton::SegmentAt(int index) const
{
    if (index < 0 || index >= SegmentCount())
        throw std::out_of_range("SegmentedButton::SegmentAt: no segment " + std::to_string(index)
            + " in a row of " + std::to_string(SegmentCount()));
    return *segments_[static_cast<std::size_t>(index)];
}

QSize SegmentedButton::sizeHint() const
{
    // Segments share the width equally, so each needs the room of the widest.
    QSize widest(0, 0);
    for (const auto& segment : segments_)
        widest = widest.expandedTo(segment->button_->sizeHint());
    if (segments_.empty())
        widest = QSize(40, fontMetrics().height() + 10);
    return QSize(widest.width() * std::max(SegmentCount(), 1), widest.height());
}

QSize SegmentedButton::minimumSizeHint() const
{
    const int side = fontMetrics().height();
    return QSize(side * std::max(SegmentCount(), 1), side);
}

void SegmentedButton::segmentClicked(int index)
{
    // The clicked segment's own state has already been set (SegmentButton::nextCheckState).
    if (style_ == SelectionStyles::Single) {
        for (int other = 0; other < SegmentCount(); ++other) {
            if (other != index)
                segments_[static_cast<std::size_t>(other)]->button_->setChecked(false);
        }
    }
    if (current_ != index) {
        current_ = index;
        updateSegments();
    }
    emit Pressed(index);
}

void SegmentedButton::keyPressEvent(QKeyEvent* event)
{
    if (segments_.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        current_ = std::clamp(current_ + step, 0, SegmentCount() - 1);
        updateSegments();
        break;
    }
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (!event->isAutoRepeat())
            segments_[static_cast<std::size_t>(current_)]->button_->click();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SegmentedButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    updateSegments();
}

void SegmentedButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    updateSegments();
}

void SegmentedButton::updateSegments()
{
    for (const auto& segment : segments_)
        segment->button_->update();
}
