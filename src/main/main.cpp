#include "ui/shell/lumvaleapp.h"
#include "ui/shell/testhostapp.h"

#include <QtGlobal>

int main(int argc, char** argv)
{
    // The test host builds nothing of the application: no composition, no services.
    if (qEnvironmentVariableIsSet(lv::TestHostApp::kEnvironmentVariable))
        return lv::TestHostApp::run(argc, argv);
    return lv::LumvaleApp::run(argc, argv);
}
