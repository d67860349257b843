#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About dialog: the maker's emblem and contacts, the version, and a small three-stripe flag.
class frmOprog : public QDialog
{
    Q_OBJECT

public:
    // title: the caption of the menu item that opens the dialog.
    explicit frmOprog(const QString& title, QWidget* parent = nullptr);

    QLabel* flag() const { return m_picture1; }
    QLabel* siteLink() const { return m_label1; }
    QPushButton* okButton() const { return m_ok; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label1;
    QLabel* m_picture1;
    QPushButton* m_ok;
};
