#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Answers the message boxes that code under test shows modally: each box that appears is
// recorded (its texts and icon) and accepted, so the code goes on as if a user had pressed its
// default button, or answered with the button chosen by press().
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    ModalAnswerer();
    ~ModalAnswerer() override;

    // Texts of the boxes answered so far, in order.
    QStringList texts() const { return texts_; }
    // Window titles of the boxes answered so far.
    QStringList titles() const { return titles_; }
    // Their explanations (the smaller text under the message).
    QStringList explanations() const { return explanations_; }
    // Their icons, as QMessageBox::Icon values.
    QList<int> icons() const { return icons_; }
    // The caption of each box's buttons, in order, separated by "|".
    QStringList buttons() const { return buttons_; }

    // From now on, answers with the button of this caption (the default button when empty).
    void press(const QString& caption) { caption_ = caption; }

private:
    void poll();

    QTimer timer_;
    QStringList texts_;
    QStringList titles_;
    QStringList explanations_;
    QList<int> icons_;
    QStringList buttons_;
    QString caption_;
};
