#pragma once

// Checks of a window against its table of controls: names, places, pages and captions, and the
// keyboard focus order as the Tab key walks it.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

struct ControlRow {
    const char* name; // a member of a control array: its name, "#" and its index ("rb_x#3")
    int page; // index in the tab panel; -1: on the window itself
    QRect place; // in the window's coordinates
    const char* caption; // nullptr: not checked
};

// The control of a row's name: for a member of a control array, the one with that index.
inline QWidget* controlNamed(QWidget& window, const QString& rowName)
{
    const qsizetype hash = rowName.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return window.findChild<QWidget*>(rowName);
    const int index = rowName.mid(hash + 1).toInt();
    for (QWidget* member : window.findChildren<QWidget*>(rowName.left(hash))) {
        if (member->property("controlIndex").toInt() == index)
            return member;
    }
    return nullptr;
}

// Every row's control exists once under its name, lies at its place in the window's
// coordinates, belongs to its page and shows while that page is selected, and carries its
// caption. No two of the window's controls share a name, but the members of a control array,
// which share theirs and are told apart by their "controlIndex".
inline void expectControlTable(QWidget& window, QTabWidget* tabs, const std::vector<ControlRow>& rows)
{
    // The window's controls are its own children and those of the tab panel's pages; the parts
    // inside a composite control are that control's business.
    QSet<const QWidget*> containers = { &window };
    for (int i = 0; tabs && i < tabs->count(); ++i)
        containers.insert(tabs->widget(i));
    QSet<QString> seen;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        QString name = child->objectName();
        if (!containers.contains(child->parentWidget()) || name.isEmpty())
            continue;
        if (const QVariant index = child->property("controlIndex"); index.isValid())
            name += QLatin1Char('#') + index.toString();
        EXPECT_FALSE(seen.contains(name)) << "two controls named " << name.toStdString();
        seen.insert(name);
    }
    const int pages = tabs ? tabs->count() : 1;
    for (int page = 0; page < pages; ++page) {
        if (tabs) {
            tabs->setCurrentIndex(page);
            QCoreApplication::processEvents();
        }
        for (const ControlRow& row : rows) {
            if (row.page != page && !(row.page == -1 && page == 0))
                continue;
            SCOPED_TRACE(row.name);
            QWidget* control = controlNamed(window, QString::fromLatin1(row.name));
            ASSERT_NE(control, nullptr);
            if (window.isVisible()) {
                EXPECT_TRUE(control->isVisible());
            }
            EXPECT_EQ(QRect(control->mapTo(&window, QPoint(0, 0)), control->size()), row.place);
            if (row.page >= 0 && tabs) {
                EXPECT_TRUE(tabs->widget(row.page)->isAncestorOf(control));
            }
            if (!row.caption)
                continue;
            const QString caption = QString::fromUtf8(row.caption);
            if (auto* label = qobject_cast<QLabel*>(control)) {
                EXPECT_EQ(label->text(), caption);
            } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                EXPECT_EQ(button->text(), caption);
            }
        }
    }
    if (tabs) {
        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
    }
}

// The named controls that the Tab key reaches from `start`, in order, once round the window;
// unnamed parts of composite controls and the tab bar are left out.
inline QStringList tabOrder(QWidget* start)
{
    QStringList order;
    QWidget* w = start;
    do {
        const bool takesTab = (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
        if (takesTab && !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    return order;
}
