#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About dialog: the maker's emblem and contacts, the version, and a small three-stripe flag.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // title: the caption of the menu item that opens the dialog.
    explicit AboutDialog(const QString& title, QWidget* parent = nullptr);

    QLabel* flag() const { return m_flag; }
    QLabel* siteLink() const { return m_siteLink; }
    QPushButton* okButton() const { return m_ok; }

    // The three stripes at a screen's scale, in its pixels: white, blue from row 15 and red from row 31 of
    // the 45 the picture has at scale 1.
    static QImage flagPicture(qreal scale);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_siteLink;
    QLabel* m_flag;
    QPushButton* m_ok;
};
