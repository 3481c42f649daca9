// The settings window's entry point and the worker answers that fill it.
#include "ui/TFormObdTest.h"

namespace kelvo {

void TFormObdTest::mSetupClick() {
    if (!CheckPassword())
        return;
}

} // namespace kelvo
