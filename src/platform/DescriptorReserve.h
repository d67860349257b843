#pragma once

// A few descriptors held back for the writes that must go through even when the process has used up
// its limit of open files (a flood of connections, a leak somewhere): the card's file. They are held
// open on /dev/null and given up only for the length of such a write.
class DescriptorReserve
{
public:
    // Holds count descriptors back from now on; once is enough, later calls add nothing.
    static void hold(int count);
    static int held();

    // While one lives, the held descriptors are free for the writer; taken back when it goes.
    class Use
    {
    public:
        Use();
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };
};
