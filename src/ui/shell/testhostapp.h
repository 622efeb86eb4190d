#pragma once

namespace lv {

// The empty application that automated tests host: no composition, no services,
// only an empty settings window that nothing opens.
class TestHostApp {
public:
    static constexpr auto kEnvironmentVariable = "XCTestConfigurationFilePath";

    static int run(int argc, char** argv);
};

} // namespace lv
