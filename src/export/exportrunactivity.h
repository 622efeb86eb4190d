#pragma once

namespace lv {

// The system activity held while export work exists.
class ExportRunActivity {
public:
    virtual ~ExportRunActivity() = default;
    // Called only while no activity is held.
    virtual void begin() = 0;
    // Does nothing when no activity is held.
    virtual void end() = 0;
};

} // namespace lv
