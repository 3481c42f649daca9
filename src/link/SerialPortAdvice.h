#pragma once
// What the operator reads when a serial port cannot be opened because the
// account may not use the device, or because another program holds it: the
// port, the device and what to do, in words.
#include <string>
#include <vector>

namespace kelvo {

// What is known about a refused port; filled from the system by
// GatherSerialPortFacts, or by hand in tests.
struct SerialPortFacts {
    int comNumber = 0;
    std::string device;               // the device node, links followed
    int error = 0;                    // errno of the open (EACCES, EBUSY, ...)
    std::string account;              // the account this program runs as
    std::string owner;                // the device's owner
    std::string group;                // the device's group
    unsigned mode = 0;                // the device's permission bits
    bool accountInGroup = false;      // the group database lists the account in the group
    bool sessionHasGroup = false;     // this process has the group now
    std::vector<std::string> holders; // "name (pid N)" of processes that have the device open
};

struct SerialPortAdvice {
    std::string brief; // for the status bar
    std::string full;  // for the message list: the cause and the remedy
};

// True for the open errors that the advice explains: no permission (EACCES,
// EPERM) and a port that is in use (EBUSY, or EWOULDBLOCK from its lock).
bool IsAdvisedOpenError(int error);

// Reads what the advice needs about path (the device or a link to it).
SerialPortFacts GatherSerialPortFacts(int comNumber, const std::string& path, int error);

// The texts for the operator; both empty for an error that is not advised.
SerialPortAdvice AdviseOnSerialPort(const SerialPortFacts& facts);

} // namespace kelvo
