#pragma once
// The demo mode's stand: a simulator on a free loopback port, cycling boards
// through programming and tests at a brisk pace.
#include <cstdint>
#include <memory>
#include <string>

namespace kelvo {

class StandSimulator;

class DemoStand {
public:
    // Stand time runs this much faster than real time.
    static constexpr double kTimeScale = 2.0;

    DemoStand();
    ~DemoStand();
    DemoStand(const DemoStand&) = delete;
    DemoStand& operator=(const DemoStand&) = delete;

    bool Start(std::string* error);
    uint16_t Port() const;
    // Points the settings file's TCP link at the simulator (saved at once).
    bool WriteLinkSettings(const std::string& iniPath) const;
    // "Демонстрация: ..." for the window's banner.
    std::string BannerText() const;

private:
    std::unique_ptr<StandSimulator> sim_;
};

} // namespace kelvo
