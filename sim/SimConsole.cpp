/*
 * Carries out the operator's one-line text commands on a StandSimulator and returns the line to
 * print. Execute splits off the first word and passes the rest of the line to a helper for
 * commands with arguments. Most helpers check their arguments and return a usage message before
 * changing the simulator when they do not parse; a missing optional argument takes a default. A
 * blank line and quit return an empty string, and quit or exit only set quit_.
 */
#include "SimConsole.h"

#include "StandSimulator.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace kelvo {

namespace {

bool ReadNumber(std::istream& in, unsigned long& value) {
    std::string token;
    if (!(in >> token))
        return false;
    try {
        size_t used = 0;
        // Base 0 allows 0x hex and leading-0 octal; a token with trailing characters is refused,
        // though stoul may already have set value.
        value = std::stoul(token, &used, 0);
        return used == token.size();
    } catch (...) {
        return false;
    }
}

// A command code given as one character ("S"), a number ("0xEE") or "all".
bool ParseCode(const std::string& token, int& code) {
    // One character is the code itself, so 1 means the '1' request (0x31), not code 1; longer
    // tokens are numbers, e.g. 0xEE gives 238, and all gives -1, every command.
    if (token == "all") {
        code = -1;
        return true;
    }
    if (token.size() == 1) {
        code = static_cast<unsigned char>(token[0]);
        return true;
    }
    try {
        size_t used = 0;
        unsigned long v = std::stoul(token, &used, 0);
        code = static_cast<int>(v);
        return used == token.size() && v <= 255;
    } catch (...) {
        return false;
    }
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char e = text[++i];
        // Only r, n and t are translated; any other escaped character stands for itself, so two
        // backslashes give one.
        out.push_back(e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e);
    }
    return out;
}

std::string HexDump(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Sixteen bytes per line, each headed by its six-hex-digit address; e.g. 20 bytes from
        // 0x100 give a line at 000100 with 16 bytes and one at 000110 with 4.
        if (i % 16 == 0) {
            std::snprintf(buf, sizeof buf, "%06X:", static_cast<unsigned>(address + i));
            out += (i ? "\n" : "") + std::string(buf);
        }
        std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
        out += buf;
    }
    return out;
}

} // namespace

std::string SimConsoleHelp() {
    return "commands:\n"
           "  state N | stage N | mask N | current I [I0]   set the status (stops the scenario)\n"
           "  scenario NAME|FILE       run idle, cycle, current, restart or a script file\n"
           "  fault KIND [CODE|all] [once|always|count N|rate P]\n"
           "                           KIND: noreply short badcs wrongcode extra delay drop reset\n"
           "  fault clear              remove every fault rule\n"
           "  chip ok|none|wrong       the dsPIC33 on the board\n"
           "  text STRING              board serial text for '$' (\\r \\n allowed)\n"
           "  imei                     a new IMEI, as after a passed test\n"
           "  dump flash|eeprom|at25 ADDR [LEN]\n"
           "  eeprom ADDR BYTE...      write EEPROM bytes (byte 2: the cycle's flags)\n"
           "  drop | reset             close the TCP connection, or reset it\n"
           "  unplug | replug          pull the serial line out, plug it back (pty)\n"
           "  silent | speak           fall silent (no FIN, no RST), answer again\n"
           "  freeze                   stop the scenario where it stands\n"
           "  status | stats | save | help | quit";
}

std::string SimConsole::Execute(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    if (!(in >> command))
        return {};
    // Command words are matched exactly and case-sensitively; the remaining words stay in the
    // stream for the helper.
    if (command == "state" || command == "stage" || command == "mask")
        return SetValue(command, in);
    if (command == "current")
        return Current(in);
    if (command == "scenario") {
        std::string name;
        std::string error;
        if (!(in >> name))
            return "scenario: name or file expected";
        // When RunScenario fails, its error text is the reply.
        return sim_.RunScenario(name, &error) ? "scenario " + name : error;
    }
    if (command == "fault")
        return Fault(in);
    if (command == "chip") {
        std::string kind;
        in >> kind;
        // A missing word leaves kind empty, which gets the usage message.
        if (kind != "ok" && kind != "none" && kind != "wrong")
            return "chip: ok, none or wrong";
        sim_.SetChip(kind == "ok" ? ChipKind::Ok : kind == "none" ? ChipKind::None : ChipKind::Wrong);
        return "chip " + kind;
    }
    if (command == "text")
        return Text(in);
    if (command == "imei")
        return "IMEI " + sim_.NewImei();
    if (command == "dump")
        return Dump(in);
    if (command == "eeprom")
        return PokeEeprom(in);
    if (command == "status")
        return Status();
    if (command == "stats")
        return Stats();
    if (command == "save") {
        std::string error;
        return sim_.SaveState(&error) ? "saved" : error;
    }
    if (command == "drop" || command == "reset") {
        sim_.DropClient(command == "reset");
        return command == "drop" ? "dropped" : "reset";
    }
    if (command == "unplug")
        return sim_.Unplug() ? "unplugged" : "unplug: not a plugged-in serial line";
    if (command == "replug") {
        std::string error;
        // The reply names the slave path as it stands after the replug.
        return sim_.Replug(&error) ? "replugged " + sim_.SlavePath() : "replug: " + error;
    }
    if (command == "silent" || command == "speak") {
        sim_.Silence(command == "silent");
        return command;
    }
    if (command == "freeze") {
        sim_.FreezeScenario();
        return "frozen";
    }
    if (command == "help")
        return SimConsoleHelp();
    if (command == "quit" || command == "exit") {
        quit_ = true;
        return {};
    }
    return "unknown command: " + command + " (help lists them)";
}

std::string SimConsole::SetValue(const std::string& what, std::istream& args) {
    unsigned long v = 0;
    // state and stage must fit in a byte; mask may use all 32 bits, and that second test matters
    // where unsigned long is wider.
    if (!ReadNumber(args, v) || (what != "mask" && v > 255) || v > 0xFFFFFFFFul)
        return what + ": number expected";
    if (what == "state")
        sim_.SetState(static_cast<uint8_t>(v));
    else if (what == "stage")
        sim_.SetStage(static_cast<uint8_t>(v));
    else
        sim_.SetFaultMask(static_cast<uint32_t>(v));
    return what + " " + std::to_string(v);
}

std::string SimConsole::Current(std::istream& args) {
    unsigned long i = 0, i0 = 0;
    if (!ReadNumber(args, i) || i > 0xFFFF)
        return "current: I [I0] in mA expected";
    // Without an I0 that parses, the stand's present I0 is kept, so current 150 only changes I.
    if (!ReadNumber(args, i0))
        i0 = sim_.Status().current0;
    if (i0 > 0xFFFF)
        return "current: I0 out of range";
    sim_.SetCurrents(static_cast<uint16_t>(i), static_cast<uint16_t>(i0));
    return "current " + std::to_string(i) + " " + std::to_string(i0);
}

std::string SimConsole::Fault(std::istream& args) {
    std::string kind, code, mode;
    // A missing kind leaves kind empty and gives the usage message.
    args >> kind;
    if (kind == "clear") {
        sim_.ClearFaults();
        return "faults cleared";
    }
    auto parsed = FaultKindFromName(kind);
    if (!parsed)
        return "fault: noreply, short, badcs, wrongcode, extra, delay, drop, reset or clear";
    FaultRule rule;
    rule.kind = *parsed;
    // The code is optional, and without it the rule keeps code -1. A mode word can only follow a
    // code, so fault drop always is refused as a bad code. With all defaults the rule strikes once
    // on the next request.
    if (args >> code && !ParseCode(code, rule.code))
        return "fault: bad command code " + code;
    if (args >> mode) {
        double p = 0;
        unsigned long n = 0;
        // always and rate set count 0, no limit, and count 0 means the same; a bad count, a rate
        // outside (0, 1] or another word gives the usage message.
        if (mode == "always")
            rule.count = 0;
        else if (mode == "count" && ReadNumber(args, n))
            rule.count = static_cast<uint32_t>(n);
        else if (mode == "rate" && (args >> p) && p > 0 && p <= 1) {
            rule.count = 0;
            rule.rate = p;
        } else if (mode != "once")
            return "fault: once, always, count N or rate P (0..1)";
    }
    sim_.InjectFault(rule);
    return std::string("fault ") + FaultKindName(rule.kind);
}

std::string SimConsole::Dump(std::istream& args) {
    std::string which;
    unsigned long address = 0, length = 64;
    args >> which;
    // The address is read before the memory name is checked, so a missing address gives the
    // general usage message.
    if (!ReadNumber(args, address))
        return "dump: flash|eeprom|at25 ADDR [LEN]";
    // Without a length the default of 64 stays.
    ReadNumber(args, length);
    SimMemory memory;
    if (which == "flash")
        memory = SimMemory::Flash;
    else if (which == "eeprom")
        memory = SimMemory::Eeprom;
    else if (which == "at25")
        memory = SimMemory::At25;
    else
        return "dump: flash, eeprom or at25";
    // Dumps are capped at 4096 bytes, 256 lines.
    length = std::min<unsigned long>(length, 4096);
    auto bytes = sim_.ReadMemory(memory, static_cast<uint32_t>(address), static_cast<uint32_t>(length));
    return HexDump(static_cast<uint32_t>(address), bytes);
}

std::string SimConsole::PokeEeprom(std::istream& args) {
    unsigned long address = 0, value = 0;
    std::vector<uint8_t> bytes;
    // Only the start address is range-checked here.
    if (!ReadNumber(args, address) || address > 1023)
        return "eeprom: ADDR BYTE... expected";
    // Bytes are read until a word that is not a number or the line ends; one value above 255
    // refuses the whole write and nothing is written.
    while (ReadNumber(args, value)) {
        if (value > 255)
            return "eeprom: bytes are 0..255";
        bytes.push_back(static_cast<uint8_t>(value));
    }
    if (bytes.empty())
        return "eeprom: ADDR BYTE... expected";
    sim_.WriteMemory(SimMemory::Eeprom, static_cast<uint32_t>(address), bytes);
    return "eeprom " + std::to_string(bytes.size()) + " bytes at " + std::to_string(address);
}

std::string SimConsole::Status() const {
    StandStatus s = sim_.Status();
    char buf[200];
    // buf holds 200 characters; snprintf cuts a longer line instead of overrunning it.
    std::snprintf(buf, sizeof buf,
                  "state %u stage %u I %u I0 %u mask 0x%08X stand %u v%u.%u scenario %s IMEI %s", s.state,
                  s.stage, s.current, s.current0, static_cast<unsigned>(s.mask), s.standNumber,
                  s.versionMajor, s.versionMinor, sim_.ScenarioName().c_str(), sim_.Imei().c_str());
    return buf;
}

std::string SimConsole::Stats() const {
    SimStats s = sim_.Stats();
    std::ostringstream out;
    out << "requests " << s.requests << " replies " << s.replies << " bad-checksum " << s.badChecksum
        << " unknown-code " << s.unknownCode << " incomplete " << s.incomplete << " ignored " << s.ignored
        << "\nconnections " << s.connections << " refused " << s.refused << " drops " << s.drops << " resets "
        << s.resets << " unplugs " << s.unplugs << " silences " << s.silences << " heal-ms " << s.healMs
        << "\ncycles tests " << s.cycles.tests << " passed " << s.cycles.passed << " failed "
        << s.cycles.failed << " programming-test " << s.cycles.testProgramming << " programming-main "
        << s.cycles.mainProgramming << " programmed " << s.cycles.programmed << " test-programmed "
        << s.cycles.testProgrammed << " main-programmed " << s.cycles.mainProgrammed << " changes "
        << s.cycles.changes << " seen " << (s.stateSeen ? "yes" : "no") << "\nfaults " << s.faults;
    // Only fault kinds that have struck are listed.
    for (size_t k = 0; k < kFaultKindCount; ++k) {
        if (s.faultsByKind[k])
            out << ' ' << FaultKindName(static_cast<FaultKind>(k)) << ' ' << s.faultsByKind[k];
    }
    out << "\nby code:";
    for (size_t c = 0; c < s.byCode.size(); ++c) {
        if (!s.byCode[c])
            continue;
        // Printable codes other than space show as the character, the rest in hex; std::dec
        // restores decimal for the counts.
        if (c >= 0x21 && c < 0x7F)
            out << " '" << static_cast<char>(c) << "' " << s.byCode[c];
        else
            out << " 0x" << std::hex << c << std::dec << ' ' << s.byCode[c];
    }
    return out.str();
}

std::string SimConsole::Text(std::istream& args) {
    std::string rest;
    // The rest of the line after leading whitespace is the text, so spaces inside it are kept.
    std::getline(args >> std::ws, rest);
    sim_.QueueBoardText(Unescape(rest));
    return "text queued";
}

} // namespace kelvo
