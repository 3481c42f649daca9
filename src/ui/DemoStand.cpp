/*
 * Runs a StandSimulator on loopback and writes its address into the settings file. Start must
 * succeed first, since without a simulator Port gives 0, and so do WriteLinkSettings and
 * BannerText.
 */
#include "ui/DemoStand.h"

#include "StandSimulator.h"
#include "settings/Settings.h"

namespace kelvo {

DemoStand::DemoStand() = default;
DemoStand::~DemoStand() = default;

bool DemoStand::Start(std::string* error) {
    SimOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.scenario = "cycle";
    options.timeScale = kTimeScale;
    sim_ = std::make_unique<StandSimulator>(options);
    if (sim_->Start(error))
        return true;
    // A simulator that fails to start is dropped, so Port reads 0 afterwards.
    sim_.reset();
    return false;
}

uint16_t DemoStand::Port() const {
    return sim_ ? sim_->Port() : 0;
}

bool DemoStand::WriteLinkSettings(const std::string& iniPath) const {
    TFastIniFile ini(iniPath);
    WriteBool(ini, Keys::UseTcp, true);
    WriteText(ini, Keys::TcpAdr, "127.0.0.1");
    WriteInt(ini, Keys::TcpPort, Port());
    return ini.Save();
}

std::string DemoStand::BannerText() const {
    return "Демонстрация: имитатор стенда на 127.0.0.1:" + std::to_string(Port()) +
           " — это не настоящий стенд";
}

} // namespace kelvo
