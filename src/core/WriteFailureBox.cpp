#include "WriteFailureBox.h"

#include "platform/Platform.h"

void WriteFailureBox::show(Platform& platform, StateFile::WriteResult result)
{
    if (result == StateFile::WriteResult::Written)
        return;
    platform.messageBox(StateFile::failureMessage(result), Platform::programTitle,
                        Platform::Icon::Information, Platform::Buttons::Ok);
}
