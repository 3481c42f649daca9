/*
 * Turns text scripts into ScriptScenario step lists and picks scenarios by name. Once a '#'
 * comment outside quotes is stripped, each line is blank, the word loop, or key value pairs that
 * fill one ScenarioStep; an error names the script and the line. MakeScenario parses the built-in
 * scripts from strings, builds a CycleScenario for "cycle" and otherwise reads a script file.
 */
#include "Scenario.h"

#include "CycleScenario.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace kelvo {

namespace {

const char* const kIdleScript = "state 255 stage 0 mask 0 current 0\n";

// Holds state 254 for 2000 ms, then sets state 255 and, as the last step has no time, holds there.
const char* const kRestartScript = "state 254 stage 0 mask 0 current 0 time 2000\n"
                                   "state 255\n";

// The kit runs on the stand's supply and talks on its serial port until it
// draws too much and the stand cuts the power.
const char* const kCurrentScript =
    "loop\n"
    "state 32 stage 0 mask 0 current 120 time 2000 text \"\\r\\nOBD kit: power on\\r\\n\"\n"
    "current 126 time 2000 text \"GSM: registered\\r\\n\"\n"
    "current 131 time 2000 text \"GPS: 7 satellites\\r\\n\"\n"
    "current 118 time 2000 text \"CAN: OK  LIN: OK\\r\\n\"\n"
    "current 290 time 1000 text \"GSM: transmit\\r\\n\"\n"
    "state 33 current 0 time 3000\n";

bool ParseNumber(const std::string& token, uint32_t& value) {
    if (token.empty())
        return false;
    try {
        size_t used = 0;
        // Base 0 reads a 0x prefix as hex and a leading 0 as octal; the whole token must be used,
        // and the 32-bit test matters where unsigned long is wider.
        unsigned long v = std::stoul(token, &used, 0);
        if (used != token.size() || v > 0xFFFFFFFFul)
            return false;
        value = static_cast<uint32_t>(v);
        return true;
    } catch (...) {
        return false;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a double-quoted string with \r \n \t \\ \" and \xHH escapes.
bool ParseQuoted(std::istream& in, std::string& out) {
    in >> std::ws;
    // Leading whitespace is skipped; without an opening quote the text is refused.
    if (in.get() != '"')
        return false;
    out.clear();
    for (int c = in.get(); c != EOF; c = in.get()) {
        if (c == '"')
            return true;
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        int e = in.get();
        switch (e) {
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'x': {
            // The x escape takes exactly two hex digits, e.g. x41 gives byte 65; a bad digit fails
            // the whole string.
            int h = HexDigit(static_cast<char>(in.get()));
            int l = HexDigit(static_cast<char>(in.get()));
            if (h < 0 || l < 0)
                return false;
            out.push_back(static_cast<char>(h * 16 + l));
            break;
        }
        case '\\':
        case '"':
            out.push_back(static_cast<char>(e));
            break;
        // Any other escape, or the end of input right after a backslash, fails.
        default:
            return false;
        }
    }
    return false;
}

bool ParseStepLine(const std::string& line, ScenarioStep& step, std::string& why) {
    std::istringstream in(line);
    std::string key;
    while (in >> key) {
        // imei takes no value, text a quoted string and every other key a number; keys may come in
        // any order, a repeat overwriting the earlier value.
        if (key == "imei") {
            step.newImei = true;
            continue;
        }
        if (key == "text") {
            if (!ParseQuoted(in, step.boardText)) {
                why = "bad text";
                return false;
            }
            continue;
        }
        std::string token;
        uint32_t value = 0;
        if (!(in >> token) || !ParseNumber(token, value)) {
            why = "'" + key + "' needs a number";
            return false;
        }
        // A value out of a key's range falls through to the error below, like an unknown key; e.g.
        // state 300 is refused. time and for both set the duration.
        if (key == "state" && value <= 255)
            step.state = static_cast<uint8_t>(value);
        else if (key == "stage" && value <= 255)
            step.stage = static_cast<uint8_t>(value);
        else if (key == "mask")
            step.mask = value;
        else if (key == "current" && value <= 0xFFFF)
            step.current = static_cast<uint16_t>(value);
        else if (key == "time" || key == "for")
            step.durationMs = value;
        else {
            why = "unknown or out of range: '" + key + " " + token + "'";
            return false;
        }
    }
    return true;
}

std::string StripComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // A quote after a backslash does not toggle, so an escaped quote does not end the text and
        // a # inside it is kept.
        if (line[i] == '"' && (i == 0 || line[i - 1] != '\\'))
            quoted = !quoted;
        if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

bool Blank(const std::string& s) {
    for (char c : s) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

ScriptScenario::ScriptScenario(std::string name, std::vector<ScenarioStep> steps, bool loop)
    : name_(std::move(name)), steps_(std::move(steps)), loop_(loop) {}

std::optional<ScenarioStep> ScriptScenario::Next(ScenarioContext&) {
    // Past the last step a one-shot script ends and a looping one restarts at step 0; an empty
    // list ends either way.
    if (next_ >= steps_.size()) {
        if (!loop_ || steps_.empty())
            return std::nullopt;
        next_ = 0;
    }
    return steps_[next_++];
}

std::unique_ptr<Scenario> ParseScenarioScript(const std::string& text, const std::string& name,
                                              std::string* error) {
    std::istringstream in(text);
    std::string line;
    std::vector<ScenarioStep> steps;
    bool loop = false;
    int number = 0;
    while (std::getline(in, line)) {
        // Every line is counted, blank and comment lines too, so error positions match the
        // script's lines.
        ++number;
        std::string body = StripComment(line);
        if (Blank(body))
            continue;
        std::istringstream words(body);
        std::string first;
        words >> first;
        // loop may stand on any line and applies to the whole script; words after it on that line
        // are ignored.
        if (first == "loop") {
            loop = true;
            continue;
        }
        ScenarioStep step;
        std::string why;
        if (!ParseStepLine(body, step, why)) {
            if (error)
                *error = name + ":" + std::to_string(number) + ": " + why;
            return nullptr;
        }
        steps.push_back(std::move(step));
    }
    if (steps.empty()) {
        if (error)
            *error = name + ": no steps";
        return nullptr;
    }
    // A looping script whose steps all have time 0 is refused, as the player never leaves a step
    // without a time; the 64-bit sum cannot wrap to 0.
    if (loop) {
        uint64_t total = 0;
        for (const auto& s : steps)
            total += s.durationMs;
        if (total == 0) {
            if (error)
                *error = name + ": a looping script needs steps with a time";
            return nullptr;
        }
    }
    return std::make_unique<ScriptScenario>(name, std::move(steps), loop);
}

std::vector<std::string> BuiltinScenarioNames() {
    return {"idle", "cycle", "current", "restart"};
}

std::unique_ptr<Scenario> MakeScenario(const std::string& nameOrPath, std::string* error) {
    // Built-in names are checked first, so a file with such a name is reached only by another
    // path, e.g. ./idle.
    if (nameOrPath == "idle")
        return ParseScenarioScript(kIdleScript, "idle", error);
    if (nameOrPath == "restart")
        return ParseScenarioScript(kRestartScript, "restart", error);
    if (nameOrPath == "current")
        return ParseScenarioScript(kCurrentScript, "current", error);
    if (nameOrPath == "cycle")
        return std::make_unique<CycleScenario>();
    std::ifstream file(nameOrPath, std::ios::binary);
    if (!file) {
        if (error)
            *error = "no such scenario or file: " + nameOrPath;
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseScenarioScript(text.str(), nameOrPath, error);
}

} // namespace kelvo
