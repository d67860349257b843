#pragma once

#include <QList>
#include <QString>

class Preferences;

// What the program remembers of the current card across restarts: its key, and the levels of time left
// already told for it, so that no warning is told twice. Kept in the settings file beside the user's
// choices (card/key, card/told), and written at every change, unless the file is not the program's to
// write.
class CardMemory
{
public:
    explicit CardMemory(Preferences& file);

    // Takes what the settings file held when it was last loaded.
    void load();

    // The card the remembered warnings belong to; empty for a card from before the warnings existed.
    const QString& cardKey() const { return m_cardKey; }
    const QList<qint32>& toldLevels() const { return m_toldLevels; }
    bool told(qint32 level) const { return m_toldLevels.contains(level); }

    // A new card: none of its levels told yet.
    void startCard(const QString& key);
    // A level told for the current card, remembered at once.
    void markTold(qint32 level);
    // The levels counted as told from now on, as after a correction of the time left.
    void setTold(const QList<qint32>& levels);

private:
    // Hands the key and the levels told to the file, for its next write.
    void keepInFile();
    // Hands them and writes them at once.
    void remember();

    Preferences& m_file;
    QString m_cardKey;
    QList<qint32> m_toldLevels;
};
