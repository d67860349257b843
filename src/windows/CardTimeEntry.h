#pragma once

#include <QString>

#include <array>
#include <optional>

class QKeyEvent;

// Card time typed into three boxes, hours, minutes and seconds: the rules the dialogs that take it share.
class CardTimeEntry
{
public:
    // The largest hours a card may have.
    static constexpr int maxHours = 32767;

    // The value of a box: its digits as a number; an empty box is 0. Anything but digits, which only a
    // paste can bring, or more than a card can hold, gives no value.
    static std::optional<int> boxValue(const QString& text);
    // Whether a key pressed in a box is kept out of it: only digits and Backspace reach a box, keys that
    // type no character go on as usual, and pasting and cutting, which the filter would not see key by
    // key, do nothing.
    static bool keepsOut(const QKeyEvent& key);
    // The seconds the three values make, when each is there and minutes and seconds are below 60.
    static std::optional<qint64> seconds(const std::array<std::optional<int>, 3>& values);
};
