/*
 * Holds the card's key and its told levels in memory and passes both to the settings together.
 * Changes go through remember(), which hands the pair over before writing; load() hands it over
 * without a write of its own.
 */
#include "CardMemory.h"

#include "Preferences.h"

namespace {

const QString keyKey = QStringLiteral("card/key");
const QString toldKey = QStringLiteral("card/told");

} // namespace

CardMemory::CardMemory(Preferences& file)
    : m_file(file)
{ }

void CardMemory::load()
{
    m_cardKey = m_file.found(keyKey).toString();
    m_toldLevels.clear();
    // An entry that is no number is taken as level 0.
    for (const QString& value : m_file.found(toldKey).toStringList())
        m_toldLevels.append(value.toInt());
    keepInFile();
}

void CardMemory::startCard(const QString& key)
{
    m_cardKey = key;
    m_toldLevels.clear();
    remember();
}

void CardMemory::markTold(qint32 level)
{
    // A level already listed causes neither a duplicate nor a write.
    if (told(level))
        return;
    m_toldLevels.append(level);
    remember();
}

void CardMemory::setTold(const QList<qint32>& levels)
{
    m_toldLevels = levels;
    remember();
}

void CardMemory::remember()
{
    keepInFile();
    m_file.writeKept();
}

void CardMemory::keepInFile()
{
    // Kept as numbers, as the file has always had them.
    QVariantList told;
    for (const qint32 level : std::as_const(m_toldLevels))
        told.append(level);
    m_file.keep({{keyKey, m_cardKey}, {toldKey, told}});
}
