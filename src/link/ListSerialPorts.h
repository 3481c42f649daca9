#pragma once
// The serial ports of the machine, for the port choice in the settings.
#include <string>
#include <vector>

namespace kelvo {

// One serial port of the machine: "COMn", n, and the device it opens.
struct SerialPortEntry {
    std::string name;
    int number = 0;
    std::string device;
};

// The serial ports that exist, sorted by name as text (COM10 before COM2).
// dataDir is the folder holding "ports/"; empty means kelvo::DataDir().
// Always true: a machine without ports gives an empty list.
bool ListSerialPorts(std::vector<SerialPortEntry>& list, const std::string& dataDir = {});

} // namespace kelvo
