#pragma once

#include <QDialog>

class PackageGroup;
class Preferences;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class TariffGroup;

// Меню → Настройки…: the warning levels, notifications, which connection counts, the tariff, the package's
// levels and counting, and starting at login.
// Nothing changes until OK; a choice that cannot be kept is told in the dialog, which stays open.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // program: what the autostart entry starts.
    SettingsDialog(Preferences& preferences, QWidget* parent = nullptr, QString program = QString());

    QListWidget* levelList() const { return m_levels; }
    QLineEdit* levelEntry() const { return m_levelEntry; }
    QPushButton* addLevelButton() const { return m_addLevel; }
    QPushButton* changeLevelButton() const { return m_changeLevel; }
    QPushButton* removeLevelButton() const { return m_removeLevel; }
    QLabel* problem() const { return m_problem; }
    QCheckBox* notificationsBox() const { return m_notifications; }
    QRadioButton* anyConnection() const { return m_anyConnection; }
    QRadioButton* chosenConnections() const { return m_chosenConnections; }
    QListWidget* interfaceList() const { return m_interfaces; }
    QLineEdit* interfaceEntry() const { return m_interfaceEntry; }
    QCheckBox* autostartBox() const { return m_autostart; }
    TariffGroup* tariffGroup() const { return m_tariff; }
    PackageGroup* packageGroup() const { return m_package; }

    void accept() override;

private:
    void addLevel();
    void changeLevel();
    void removeLevel();
    void addInterface();
    // The level of the entry, or -1 after telling what is wrong with it.
    qint32 enteredLevel(int except);
    void tell(const QString& text);
    void fillInterfaces();
    void addInterfaceItem(const QByteArray& name, const QString& state, bool checked);
    QListWidgetItem* insertLevel(qint32 level);

    Preferences& m_preferences;
    QString m_program;
    QListWidget* m_levels;
    QLineEdit* m_levelEntry;
    QPushButton* m_addLevel;
    QPushButton* m_changeLevel;
    QPushButton* m_removeLevel;
    QLabel* m_problem;
    QCheckBox* m_notifications;
    QRadioButton* m_anyConnection;
    QRadioButton* m_chosenConnections;
    QListWidget* m_interfaces;
    QLineEdit* m_interfaceEntry;
    QCheckBox* m_autostart;
    TariffGroup* m_tariff;
    PackageGroup* m_package;
};
